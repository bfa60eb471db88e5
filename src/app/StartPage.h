#pragma once

#include <QWidget>

class HiddenLogToggle;
class NavContainer;

// The signed-out page: the caption above the sign-in panel, which has a
// navigator of its own for the sign-in, registration, reset and two-step
// pages.  Carries the hidden log-view toggle.
class StartPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("StartPage");
    static inline const QString kRouteName = QStringLiteral("StartPage");
    // The panel's nominal width; the full window width wins.
    static constexpr int kPanelWidth = 350;

    explicit StartPage(QWidget* parent = nullptr);

    NavContainer* signInPanel() const { return panel_; }
    HiddenLogToggle* logToggle() const { return toggle_; }

private:
    NavContainer* panel_;
    HiddenLogToggle* toggle_;
};
