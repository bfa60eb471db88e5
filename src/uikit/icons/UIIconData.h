#pragma once

#include <QtGlobal>

// Logical icons.  Every one is drawn as a glyph of the bundled Material Icons
// font; the glyph for each lives in one table (UIIconData.cpp).
enum class UIGlyph {
    // kit glyphs
    angleDown,
    angleDownDesk,
    angleRight,
    check,
    eye,
    eyeSlash,
    // solid symbols
    circleExclamation,
    circleUser,
    // application glyphs
    close,
    edit,
    manageAccount,
    deviceMenu,
    deviceDetails,
    deviceRestart,
    reloadList,
    addDevice,
    newVersion,
    menuAccount,
    menuSettings,
    menuAbout,
    menuCheckUpdate,
    menuExportLog,
    menuLogOut,
    deleteAll,
    refresh,
    // toast kinds
    toastSuccess,
    toastWarning,
    toastError,
};

// An icon: a logical glyph and whether it mirrors in right-to-left text.
struct UIIconData {
    UIGlyph glyph = UIGlyph::check;
    bool matchTextDirection = false;

    // Code point of the glyph in the bundled icon font.
    char32_t codePoint() const;
    bool operator==(const UIIconData&) const = default;
};

// The kit's own named glyphs.
struct UiKitIconFont {
    static constexpr UIIconData angleDown{UIGlyph::angleDown};
    static constexpr UIIconData angleDownDesk{UIGlyph::angleDownDesk};
    static constexpr UIIconData angleRight{UIGlyph::angleRight};
    static constexpr UIIconData check{UIGlyph::check};
    static constexpr UIIconData eye{UIGlyph::eye};
    static constexpr UIIconData eyeSlash{UIGlyph::eyeSlash};
};

// The solid symbols.
struct SolidIconFont {
    static constexpr UIIconData circleExclamation{UIGlyph::circleExclamation};
    static constexpr UIIconData circleUser{UIGlyph::circleUser};
};

// The application's glyphs, named by use.
struct QNIcons {
    static constexpr UIIconData close{UIGlyph::close};                 // find-device card
    static constexpr UIIconData edit{UIGlyph::edit};                   // device name
    static constexpr UIIconData manageAccount{UIGlyph::manageAccount}; // account tab row
    static constexpr UIIconData deviceMenu{UIGlyph::deviceMenu};       // device card menu
    static constexpr UIIconData deviceDetails{UIGlyph::deviceDetails}; // first menu entry
    static constexpr UIIconData deviceRestart{UIGlyph::deviceRestart}; // later menu entries
    static constexpr UIIconData reloadList{UIGlyph::reloadList};
    static constexpr UIIconData addDevice{UIGlyph::addDevice};
    static constexpr UIIconData newVersion{UIGlyph::newVersion};
    static constexpr UIIconData menuAccount{UIGlyph::menuAccount};
    static constexpr UIIconData menuSettings{UIGlyph::menuSettings};
    static constexpr UIIconData menuAbout{UIGlyph::menuAbout};
    static constexpr UIIconData menuCheckUpdate{UIGlyph::menuCheckUpdate};
    static constexpr UIIconData menuExportLog{UIGlyph::menuExportLog};
    static constexpr UIIconData menuLogOut{UIGlyph::menuLogOut};
    static constexpr UIIconData deleteAll{UIGlyph::deleteAll};
    static constexpr UIIconData refresh{UIGlyph::refresh};
    static constexpr UIIconData toastSuccess{UIGlyph::toastSuccess};
    static constexpr UIIconData toastWarning{UIGlyph::toastWarning};
    static constexpr UIIconData toastError{UIGlyph::toastError};
};
