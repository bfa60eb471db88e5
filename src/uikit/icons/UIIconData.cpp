#include "uikit/icons/UIIconData.h"

#include <array>
#include <utility>

namespace {
// Logical icon -> Material Icons code point (by the icon's meaning).
constexpr std::array<std::pair<UIGlyph, char32_t>, 28> kGlyphs{{
    {UIGlyph::angleDown, 0xE5CF},         // expand_more
    {UIGlyph::angleDownDesk, 0xE313},     // keyboard_arrow_down
    {UIGlyph::angleRight, 0xE5CC},        // chevron_right
    {UIGlyph::check, 0xE5CA},             // check
    {UIGlyph::eye, 0xE8F4},               // visibility
    {UIGlyph::eyeSlash, 0xE8F5},          // visibility_off
    {UIGlyph::circleExclamation, 0xE000}, // error
    {UIGlyph::circleUser, 0xE853},        // account_circle
    {UIGlyph::close, 0xE5CD},             // close
    {UIGlyph::edit, 0xE3C9},              // edit
    {UIGlyph::manageAccount, 0xF02E},     // manage_accounts
    {UIGlyph::deviceMenu, 0xE5D3},        // more_horiz
    {UIGlyph::deviceDetails, 0xE88F},     // info_outline
    {UIGlyph::deviceRestart, 0xF053},     // restart_alt
    {UIGlyph::reloadList, 0xE5D5},        // refresh
    {UIGlyph::addDevice, 0xE148},         // add_circle_outline
    {UIGlyph::newVersion, 0xE031},        // new_releases
    {UIGlyph::menuAccount, 0xE7FF},       // person_outline
    {UIGlyph::menuSettings, 0xE8B8},      // settings
    {UIGlyph::menuAbout, 0xE88F},         // info_outline
    {UIGlyph::menuCheckUpdate, 0xE923},   // update
    {UIGlyph::menuExportLog, 0xE171},     // save_alt
    {UIGlyph::menuLogOut, 0xE9BA},        // logout
    {UIGlyph::deleteAll, 0xE872},         // delete
    {UIGlyph::refresh, 0xE5D5},           // refresh
    {UIGlyph::toastSuccess, 0xE86C},      // check_circle
    {UIGlyph::toastWarning, 0xE000},      // error
    {UIGlyph::toastError, 0xE5C9},        // cancel
}};
} // namespace

char32_t UIIconData::codePoint() const {
    for (const auto& [g, cp] : kGlyphs)
        if (g == glyph)
            return cp;
    return 0xE5CA;
}
