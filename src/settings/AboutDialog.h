#pragma once

#include "uikit/nav/UIRouteResult.h"

#include <QWidget>

class UIText;
namespace settingsui {
class LinkText;
}

// The About dialog: logo, running version with its build suffix, copyright,
// the website filing line on the China channels, and the two document links.
// No state, no network request.
class AboutTessaroDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("AboutTessaroDialog");
    static inline const QString kCloseName = QStringLiteral("AboutDialogClose");
    static inline const QString kVersionName = QStringLiteral("AboutVersionText");
    static inline const QString kCopyrightName = QStringLiteral("AboutCopyrightText");
    static inline const QString kFilingName = QStringLiteral("AboutFilingText");
    static inline const QString kTermsName = QStringLiteral("AboutTermsLink");
    static inline const QString kPrivacyName = QStringLiteral("AboutPrivacyLink");

    explicit AboutTessaroDialog(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();

    UIText* filing_ = nullptr;
    UIText* title_ = nullptr;
    UIText* copyright_ = nullptr;
    settingsui::LinkText* terms_ = nullptr;
    settingsui::LinkText* privacy_ = nullptr;
};

// Opens the dialog as a modal dialog on context; completes when it closes.
UIRouteResult showAboutTessaroDialog(QWidget* context);
