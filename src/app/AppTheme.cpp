/*
 * Sets the application-wide palette from UIColor and one pixel-sized default font, which every
 * widget inherits unless it sets its own.
 */
#include "app/AppTheme.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

void AppTheme::apply() {
    // Starts from the current palette, so every role not set below keeps its existing value.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, UIColor::mainBg());
    palette.setColor(QPalette::Base, UIColor::white());
    palette.setColor(QPalette::Highlight, UIColor::primary());
    palette.setColor(QPalette::HighlightedText, UIColor::white());
    palette.setColor(QPalette::Link, UIColor::primary());
    palette.setColor(QPalette::WindowText, UIColor::primaryText());
    palette.setColor(QPalette::Text, UIColor::primaryText());
    // Window and Base differ: the page background comes from mainBg, while input fields and lists
    // stay white.
    QApplication::setPalette(palette);

    // Pixel sizes: a system text-scale or DPI setting leaves them alone.
    QFont font;
    font.setFamilies(UITextStyles::fontFamilies());
    font.setPixelSize(14);
    QApplication::setFont(font);
}
