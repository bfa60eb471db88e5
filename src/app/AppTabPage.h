#pragma once

#include <QWidget>

class DeskTabPage;
class HiddenLogToggle;

// The signed-in root page, the route "HomeTab": the desktop tab layout inside
// the hidden log-view toggle.
class AppTabPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("AppTabPage");

    explicit AppTabPage(QWidget* parent = nullptr);

    DeskTabPage* desk() const { return desk_; }
    HiddenLogToggle* logToggle() const { return toggle_; }

private:
    DeskTabPage* desk_;
    HiddenLogToggle* toggle_;
};
