#pragma once

#include "uikit/theme/UIButtonStyles.h"
#include "uikit/widgets/UIKeyActivation.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <optional>

// The kit's button: a painted box (background, border, hover highlight) around
// a child whose font and colour follow the style's text style and foreground.
// Without an action it is disabled: forbidden cursor, presses do nothing.
// With one it takes the focus by Tab (not by a click), shows a ring in the
// brand colour while focused, and Space or Enter press it.
class UIButton : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    struct Options {
        std::optional<int> width;
        std::optional<int> height;
        QMargins margin;
        std::optional<UIButtonStyle> style;
        QString key; // object name, for lookups in tests and pages
    };

    UIButton(Action onPressed, QWidget* child, const Options& options = {},
             QWidget* parent = nullptr);

    static UIButton* text(Action onPressed, const QString& text, const Options& options = {},
                          QWidget* parent = nullptr);
    static UIButton* primary(Action onPressed, const QString& text, const Options& options = {},
                             QWidget* parent = nullptr);
    // Takes only `margin` and `style` of the options.
    static UIButton* secodary(Action onPressed, const QString& text, const Options& options = {},
                              QWidget* parent = nullptr);
    static UIButton* normal(Action onPressed, const UIButtonStyle& style, const QString& text,
                            QWidget* parent = nullptr);
    static UIButton* icon(QWidget* icon, Action onPressed = {}, QWidget* parent = nullptr);
    // Take `width`, `height` (and `key`) of the options.
    static UIButton* deskPrimarySmall(Action onPressed, const QString& text,
                                      const Options& options = {}, QWidget* parent = nullptr);
    static UIButton* deskWarningSmall(Action onPressed, const QString& text,
                                      QWidget* parent = nullptr);
    static UIButton* deskSecodarySmall(Action onPressed, const QString& text,
                                       const Options& options = {}, QWidget* parent = nullptr);
    static UIButton* danger(Action onPressed, const QString& text, QWidget* parent = nullptr);
    static UIButton* dangerDesk(Action onPressed, const QString& text, QWidget* parent = nullptr);

    static UIButtonStyle styleFrom(const UIStyleFromArgs& args) {
        return UIButtonStyles::styleFrom(args);
    }

    void setOnPressed(Action onPressed);
    bool hasAction() const { return bool(_onPressed); }
    // A button beside a control that does the same job by key (a field's
    // clear button) is no Tab stop; it still answers clicks.
    void setTabStop(bool tabStop);
    void setStyle(const std::optional<UIButtonStyle>& style);
    // The "selected" interaction state.
    void setSelected(bool selected);

    QWidget* child() const { return _child; }
    UIStates states() const;
    UIButtonStyle::Resolved resolved() const;
    // Performs a press as a tap would (nothing when disabled).
    void click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;

private:
    void applyState();
    void layoutChild();
    QRect boxRect() const;
    QSize contentHint(bool minimum) const;

    Action _onPressed;
    QWidget* _child = nullptr;
    Options _opts;
    UIButtonStyle _style;
    bool _hovered = false;
    bool _pressed = false;
    bool _selected = false;
    bool _tabStop = true;
    UIKeyActivation _keys; // Space acts on release, as a tap does
};
