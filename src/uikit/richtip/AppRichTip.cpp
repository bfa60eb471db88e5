/*
 * Builds the kit's marked-word tip in the application's look: the constructor splits the text by
 * the given markers and passes the chosen or default base style, while kitOptions carries the
 * other options over and fills in the default active style.
 */
#include "uikit/richtip/AppRichTip.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"

namespace {
// AppRichTipOptions has no right padding, so the kit's default right padding stays.
UIRichTip::Options kitOptions(const AppRichTip::Options& o) {
    UIRichTip::Options k;
    k.activeStyle = o.activeStyle.value_or(AppRichTip::defaultActiveStyle());
    k.padding = o.padding;
    k.paddingLeft = o.paddingLeft;
    k.paddingTop = o.paddingTop;
    k.paddingBottom = o.paddingBottom;
    k.textAlign = o.textAlign;
    k.key = o.key;
    return k;
}
} // namespace

AppRichTip::AppRichTip(const QString& text, const UIRichTipMarkers& markers, const Options& options,
                       QWidget* parent)
    : UIRichTip(splitMarked(text, markers), options.style.value_or(defaultStyle()),
                kitOptions(options), parent) {}

// With an empty onTap the marked words still look active but do nothing and get no Tab stop.
UIRichTipMarkers AppRichTip::markers(std::function<void(const QString&)> onTap) {
    return {{QString::fromLatin1(UIRichTip::marker), KeyInfo{std::nullopt, std::move(onTap)}}};
}

UITextStyle AppRichTip::defaultStyle() {
    return UITextStyles::kit(14, 400, UIColor::secondaryText());
}

UITextStyle AppRichTip::defaultActiveStyle() {
    return UITextStyles::kit(14, 400, QColor(0x36, 0xA6, 0xB3));
}
