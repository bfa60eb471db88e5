#pragma once

#include <QWidget>
#include <functional>

// The check box of the account screens.  A click shows the new state at once
// and then tells the page, so a page that keeps the value without redrawing
// still sees the box follow the click.
class AppCheckbox : public QWidget {
    Q_OBJECT
public:
    using ChangeAction = std::function<void(bool)>;

    static constexpr int boxSize = 18;
    static constexpr int extent = 20; // the shrink-wrapped tap target

    AppCheckbox(bool value, ChangeAction onChanged, QWidget* parent = nullptr);

    // The page's value; the box follows when it differs from the last one.
    void setValue(bool value);
    // The state shown.
    bool isChecked() const { return _didCheck; }
    // Flips the box as a click does.
    void toggle() { flip(); }

    QSize sizeHint() const override { return {extent, extent}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void flip();

    bool _value;
    bool _didCheck;
    bool _pressed = false;
    ChangeAction _onChanged;
};
