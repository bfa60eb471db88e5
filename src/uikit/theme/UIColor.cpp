/*
 * Supplies the palette: one function-local static default configuration, built on first call.
 */
#include "uikit/theme/UIColor.h"

const UIColorConfig& UIColor::config() {
    static const UIColorDefaultConfig instance;
    return instance;
}
