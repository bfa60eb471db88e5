#pragma once

#include "uikit/richtip/UIRichTip.h"

// Arguments of AppRichTip.
struct AppRichTipOptions {
    std::optional<UITextStyle> style;       // default secondaryText, 14
    std::optional<UITextStyle> activeStyle; // default #36A6B3, 14
    Qt::Alignment textAlign = Qt::AlignLeft;
    std::optional<QMargins> padding;
    int paddingLeft = 13;
    int paddingBottom = 13;
    int paddingTop = 5;
    QString key;
};

// The application's rich tip: the kit's marked-word tip in the application's
// default look (14 px, secondary text; marked words #36A6B3).
class AppRichTip : public UIRichTip {
    Q_OBJECT
public:
    using Options = AppRichTipOptions;

    AppRichTip(const QString& text, const UIRichTipMarkers& markers, const Options& options = {},
               QWidget* parent = nullptr);

    // One "$$$$" marker whose words call `onTap`.
    static UIRichTipMarkers markers(std::function<void(const QString& word)> onTap = {});

    static UITextStyle defaultStyle();
    static UITextStyle defaultActiveStyle();
};
