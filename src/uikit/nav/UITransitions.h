#pragma once

#include <QtGlobal>

// Route kinds and their transitions.  The program uses `none` for pages and
// `deskDialog` for desktop dialogs; the native, material, cupertino, modal and
// sheet kinds are plain pages here.
enum class TransitionType {
    none,
    custom,
    fadeIn,
    inFromLeft,
    inFromRight,
    inFromTop,
    inFromBottom,
    native,
    nativeModal,
    material,
    materialFullScreenDialog,
    cupertino,
    cupertinoFullScreenDialog,
    autoModal,
    materialModal,
    cupertinoModalbottomSheet,
    cupertinoModalbottomSheetInNav,
    deskDialog,
};

// Every route, menu and overlay animation runs through this scale, so tests
// can make them instant (0) or slow them down; each test starts at 1.
class UITransitions {
public:
    static void setDurationScale(qreal scale);
    static int scaled(int ms);

    static constexpr int pageMs = 250;   // fade and slide pages
    static constexpr int dialogMs = 150; // desktop dialog fade
    static constexpr int popupMs = 200;  // popup menu
};
