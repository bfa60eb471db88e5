#pragma once

#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UIKeyboard.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/theme/UITextStyle.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <functional>

// The single-line editor under every input of the kit: borderless and
// unfilled, it paints its own hint (in a style of its own) and its own
// cursor, runs the input filters on every edit of the user and keeps the
// page's controller in step with what is shown.
class UIEditLine : public QLineEdit {
    Q_OBJECT
public:
    explicit UIEditLine(QWidget* parent = nullptr);
    ~UIEditLine() override;

    // The controller the editor shows; an own one when none is given.
    void setController(UITextController* controller);
    UITextController* controller() const { return _controller; }
    // The focus node the editor reports to; an own one when none is given.
    void setFocusNode(UIFocusNode* node);
    UIFocusNode* focusNode() const { return _focusNode; }

    void setFormatters(const UIInputFormatters& formatters) { _formatters = formatters; }
    const UIInputFormatters& formatters() const { return _formatters; }

    void setHint(const QString& hint, const UITextStyle& style);
    QString hint() const { return _hint; }
    UITextStyle hintStyle() const { return _hintStyle; }
    void setTextStyle(const UITextStyle& style);
    UITextStyle textStyle() const { return _textStyle; }
    void setCursorColor(const QColor& color);
    QColor cursorColor() const { return _cursorColor; }
    void setCursorWidth(int width);
    int cursorWidth() const { return _cursorWidth; }
    void setObscured(bool obscured);
    bool isObscured() const { return echoMode() == QLineEdit::Password; }
    void setKeyboardType(UIKeyboardType type);
    void setTextInputAction(UITextInputAction action) { _action = action; }
    UITextInputAction textInputAction() const { return _action; }

    // After the filters ran on a user edit: the resulting text.
    std::function<void(const QString&)> onEdited;
    // Enter pressed: onEditingComplete, then onSubmitted with the text.
    std::function<void()> onEditingComplete;
    std::function<void(const QString&)> onSubmitted;

    // The character that stands in for each obscured one.
    static QChar obscuringCharacter() { return QChar(0x2022); }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void onUserEdit();
    void onControllerChanged();
    void syncToController();
    void restartBlink();
    UITextEditingValue shownValue() const;
    void showValue(const UITextEditingValue& v);

    QPointer<UITextController> _controller;
    QPointer<UIFocusNode> _focusNode;
    UIInputFormatters _formatters;
    UITextEditingValue _lastValue;
    QString _hint;
    UITextStyle _hintStyle;
    UITextStyle _textStyle;
    QColor _cursorColor;
    int _cursorWidth = 2;
    UITextInputAction _action = UITextInputAction::done;
    QTimer _blink;
    bool _cursorOn = true;
    bool _syncing = false;
};
