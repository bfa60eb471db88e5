/*
 * Declares the logo widget, whose one side length serves both its fixed size and its size hint.
 */
#pragma once

#include <QWidget>

// The product logo at 60 x 60.
class LogiWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int extent = 60;
    explicit LogiWidget(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {extent, extent}; }

protected:
    void paintEvent(QPaintEvent*) override;
};
