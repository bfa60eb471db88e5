#pragma once

#include <QFont>
#include <QString>

// The bundled icon font, registered with the font database on first use.
class UIIconFont {
public:
    // Family name of the registered font; empty when it could not be loaded.
    static QString family();
    static QFont font(qreal pixelSize);
};
