#pragma once

#include "uikit/nav/UIRouteResult.h"

#include <QPointer>
#include <QWidget>

class UIText;
class QNFontIcon;

// The settings window with its one section, General, and its one setting, the
// interface language.  Shows AppSettingProvider's setting and follows it.
class LanguageDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("LanguageDialog");
    static inline const QString kSelectorName = QStringLiteral("LanguageSelector");
    static inline const QString kCloseName = QStringLiteral("LanguageDialogClose");
    // Menu entries: this prefix + the setting value.
    static inline const QString kMenuItemPrefix = QStringLiteral("LanguageMenuItem_");

    explicit LanguageDialog(QWidget* parent = nullptr);

    QWidget* selector() const { return selector_; }
    QString selectorText() const;
    QString headingText() const;
    QString generalText() const;
    QString languageText() const;
    // The popup list of the three values at the selector's arrow.
    void openMenu();

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();

    UIText* heading_ = nullptr;
    UIText* leftGeneral_ = nullptr;
    UIText* rightGeneral_ = nullptr;
    UIText* language_ = nullptr;
    UIText* label_ = nullptr;
    QWidget* selector_ = nullptr;
    QNFontIcon* arrow_ = nullptr; // where the popup list opens
};

// Opens the dialog as a modal dialog on context; completes when it closes.
UIRouteResult showSettingLanagueDialog(QWidget* context);
