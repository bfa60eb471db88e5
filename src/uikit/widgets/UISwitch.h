#pragma once

#include "uikit/widgets/UIKeyActivation.h"

#include <QWidget>
#include <functional>

// An iOS-style switch drawn at 0.6 scale at the right of a 50 x 30 box.  The
// value is the caller's: a tap only reports the wanted value, and only while
// the switch is enabled.  An enabled switch is a Tab stop; Space or Enter
// toggle it.
class UISwitch : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(bool)>;
    UISwitch(bool value, OnChanged onChanged, bool enabled = true, QWidget* parent = nullptr);

    bool value() const { return _value; }
    void setValue(bool value);
    bool isSwitchEnabled() const { return _enabled; }
    void setSwitchEnabled(bool enabled);
    void setOnChanged(OnChanged onChanged) { _onChanged = std::move(onChanged); }
    // Reports the opposite value, as a tap does (nothing while disabled).
    void toggle();

    // The drawn switch inside the box.
    QRectF switchRect() const;
    QSize sizeHint() const override { return {50, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    bool _value;
    OnChanged _onChanged;
    bool _enabled;
    bool _pressed = false;
    UIKeyActivation _keys; // Space acts on release, as a tap does
};
