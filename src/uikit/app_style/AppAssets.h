#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>

class QPainter;

// The application's own artwork, built into the program under its asset
// names.
class AppAssets {
public:
    static constexpr const char* logo = "asset/svg/logo.svg";
    static constexpr const char* backgroundPc = "asset/png/icons/background_pc.png";

    // The vector source of an asset, or empty for an unknown name.
    static QByteArray vectorSource(const QString& name);
    // Draws the asset stretched over `target`; false (nothing drawn) when
    // unknown.  Straight onto the painter's device: a picture in between
    // cost the window's first frame an allocation and a blend of its size.
    static bool paint(QPainter& painter, const QString& name, const QRectF& target);
};
