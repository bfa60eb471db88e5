#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The application's own artwork, built into the program under its asset
// names.
class AppAssets {
public:
    static constexpr const char* logo = "asset/svg/logo.svg";
    static constexpr const char* backgroundPc = "asset/png/icons/background_pc.png";

    // The vector source of an asset, or empty for an unknown name.
    static QByteArray vectorSource(const QString& name);
    // The asset stretched to `size` device pixels (the last size rendered is
    // kept); null when unknown or empty.
    static QImage image(const QString& name, const QSize& size);
};
