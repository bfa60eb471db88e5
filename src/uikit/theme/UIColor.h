/*
 * Defines the palette as virtual colour getters with default values, plus a static facade that
 * forwards each read to one configuration object. Several getters return other getters:
 * praimaryIcon returns secondaryText; mask and secondayIcon return tertiaryText; tertiaryIcon
 * returns hint. A subclass that overrides the base getter therefore also changes the getters built
 * on it. config() returns a UIColorDefaultConfig, so these defaults are what every UIColor call
 * yields.
 */
#pragma once

#include <QColor>

// The palette's values.  Subclass to change the look; the program keeps the
// defaults.
class UIColorConfig {
public:
    // The destructor is virtual so a subclass object can be destroyed through a UIColorConfig
    // pointer.
    virtual ~UIColorConfig() = default;

    virtual QColor primary() const { return QColor(0x36, 0xA6, 0xB3); }
    virtual QColor primaryFontActive() const { return QColor(0x14, 0x58, 0x66); }
    virtual QColor primaryFontDisable() const { return QColor(0xD8, 0xE6, 0xE5); }
    virtual QColor primaryBgActive() const { return QColor(0xE4, 0xF2, 0xF1); }
    virtual QColor secondaryMain() const { return QColor(0x4E, 0xCC, 0xE0); }
    virtual QColor primaryText() const { return blackAt(0.88); }
    virtual QColor secondaryText() const { return blackAt(0.65); }
    // The call is virtual, so an override of secondaryText also changes this icon colour unless
    // praimaryIcon is overridden too.
    virtual QColor praimaryIcon() const { return secondaryText(); }
    virtual QColor tertiaryText() const { return blackAt(0.45); }
    virtual QColor mask() const { return tertiaryText(); }
    virtual QColor secondayIcon() const { return tertiaryText(); }
    virtual QColor hint() const { return blackAt(0.25); }
    virtual QColor tertiaryIcon() const { return hint(); }
    virtual QColor hover() const { return blackAt(0.08); }
    virtual QColor praimaryBoder() const { return QColor(0xBF, 0xBF, 0xBF); }
    virtual QColor secondryBoder() const { return QColor(0xD9, 0xD9, 0xD9); }
    virtual QColor tertiaryBoder() const { return QColor(0xEA, 0xEA, 0xEA); }
    virtual QColor dividerBoder() const { return QColor(0xF5, 0xF5, 0xF5); }
    virtual QColor mainBg() const { return QColor(0xFC, 0xFC, 0xFC); }
    virtual QColor itemBg() const { return QColor(0xFF, 0xFF, 0xFF); }
    // EAEAEA at 40% alpha. setAlphaF takes a float, so the opacity is converted.
    virtual QColor shadow() const {
        QColor c(0xEA, 0xEA, 0xEA);
        c.setAlphaF(0.4f);
        return c;
    }
    virtual QColor warningFont() const { return QColor(0xF5, 0xA6, 0x23); }
    virtual QColor dangerFont() const { return QColor(0xE0, 0x4C, 0x7E); }
    virtual QColor dangerFontActive() const { return QColor(0x94, 0x23, 0x50); }
    virtual QColor dangerFontDisable() const { return QColor(0xF3, 0xB7, 0xCB); }
    virtual QColor dangerFontHover() const { return QColor(0xFA, 0xA5, 0xBC); }
    virtual QColor dangerBg() const { return QColor(0xFF, 0xF0, 0xF2); }

    // Black with an exact fractional opacity.
    static QColor blackAt(qreal opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
};

// Adds nothing, so every colour keeps the base class default.
class UIColorDefaultConfig final : public UIColorConfig {};

// The kit's palette; every read asks the process-wide configuration.
class UIColor {
public:
    // Every getter below reads through this reference.
    static const UIColorConfig& config();

    static QColor primary() { return config().primary(); }
    static QColor primaryFontActive() { return config().primaryFontActive(); }
    static QColor primaryFontDisable() { return config().primaryFontDisable(); }
    static QColor primaryBgActive() { return config().primaryBgActive(); }
    static QColor secondaryMain() { return config().secondaryMain(); }
    static QColor primaryText() { return config().primaryText(); }
    static QColor secondaryText() { return config().secondaryText(); }
    static QColor praimaryIcon() { return config().praimaryIcon(); }
    static QColor tertiaryText() { return config().tertiaryText(); }
    static QColor mask() { return config().mask(); }
    static QColor secondayIcon() { return config().secondayIcon(); }
    static QColor hint() { return config().hint(); }
    static QColor tertiaryIcon() { return config().tertiaryIcon(); }
    static QColor hover() { return config().hover(); }
    static QColor praimaryBoder() { return config().praimaryBoder(); }
    static QColor secondryBoder() { return config().secondryBoder(); }
    static QColor tertiaryBoder() { return config().tertiaryBoder(); }
    static QColor dividerBoder() { return config().dividerBoder(); }
    static QColor mainBg() { return config().mainBg(); }
    static QColor itemBg() { return config().itemBg(); }
    static QColor shadow() { return config().shadow(); }
    static QColor warningFont() { return config().warningFont(); }
    static QColor dangerFont() { return config().dangerFont(); }
    static QColor dangerFontActive() { return config().dangerFontActive(); }
    static QColor dangerFontDisable() { return config().dangerFontDisable(); }
    static QColor dangerFontHover() { return config().dangerFontHover(); }
    static QColor dangerBg() { return config().dangerBg(); }

    // The colour returned does not depend on the palette; the config() call only makes sure the
    // instance exists.
    static QColor white() {
        config();
        return QColor(0xFF, 0xFF, 0xFF);
    }
    // Black with alpha 0, the same value as Qt::transparent.
    static QColor transparent() {
        config();
        return QColor(0, 0, 0, 0);
    }
};
