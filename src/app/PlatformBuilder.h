#pragma once

#include <QWidget>

// Picks a page's layout for the platform: on the desktop, the desktop layout
// it is given, and only that.
class PlatformBuilder : public QWidget {
    Q_OBJECT
public:
    explicit PlatformBuilder(QWidget* desktop, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

private:
    QWidget* child_;
};
