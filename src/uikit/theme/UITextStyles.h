#pragma once

#include "uikit/theme/UITextStyle.h"

#include <QStringList>

// The kit's text presets; each read builds a fresh value.
class UITextStyles {
public:
    // One family name shared by every kit text and button style.
    static QString fontFamily();
    // The family the kit's texts fall back to for Chinese characters: without
    // it the font matcher may take the Japanese cut of the same font, whose
    // forms differ from the Chinese ones.
    static QString chineseFamily();
    // fontFamily() (or `family`), then chineseFamily().
    static QStringList fontFamilies(const QString& family = {});

    // A style in the kit family.
    static UITextStyle kit(qreal size, int weight = 400, std::optional<QColor> color = {},
                           std::optional<qreal> height = {});

    static UITextStyle tipPrimary();
    static UITextStyle tip();
    static UITextStyle gruopTitle();
    static UITextStyle rowItemTitle();
    static UITextStyle rowItemDetail();
    static UITextStyle rowItemStatus();
    static UITextStyle dialogTitle();
    static UITextStyle dialogContext();
};
