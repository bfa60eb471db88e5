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
    // The asset as an image (rendered once, then cached); null when unknown.
    static QImage image(const QString& name);
};
