#pragma once

#include "uikit/inputs/UIEditLine.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QHBoxLayout;

// Arguments of UIInput.
struct UIInputOptions {
    QString hintText;
    UITextController* controller = nullptr; // the page's; an own one when absent
    UIKeyboardType keyboardType = UIKeyboardType::text;
    UIInputFormatters inputFormatters;
    Qt::Alignment textAlign = Qt::AlignLeft;
    bool obscureText = false;
    std::optional<QColor> fillColor;         // while enabled (white when absent)
    std::optional<QColor> disabledFillColor; // while disabled (none when absent)
    UIFocusNode* focusNode = nullptr;
    UITextInputAction textInputAction = UITextInputAction::done;
    QWidget* suffix = nullptr;
    std::optional<UITextStyle> style;     // default UITextStyles::rowItemTitle
    std::optional<UITextStyle> hintStyle; // default 16, weight 400, hint colour
    bool enabled = true;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted;
};

// The kit's borderless single-line field for use inside rows: filled, no
// border in any state, 5 px above and below the text, and an optional suffix
// in a 36 x 36 area at the end.
class UIInput : public QWidget {
    Q_OBJECT
public:
    using Options = UIInputOptions;

    static constexpr int contentPaddingV = 5;
    static constexpr int suffixExtent = 36;

    explicit UIInput(const Options& options = {}, QWidget* parent = nullptr);

    UIEditLine* editor() const { return _edit; }
    UITextController* controller() const { return _edit->controller(); }
    UIFocusNode* focusNode() const { return _edit->focusNode(); }
    // Replaces the suffix (the old one is deleted); null removes it.
    void setSuffix(QWidget* suffix);
    QWidget* suffix() const { return _suffix; }
    void setInputEnabled(bool enabled);
    bool inputEnabled() const { return _enabled; }
    // The fill now painted (transparent for none).
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Options _opts;
    UIEditLine* _edit = nullptr;
    QWidget* _suffixArea = nullptr;
    QPointer<QWidget> _suffix;
    QHBoxLayout* _suffixLayout = nullptr;
    bool _enabled = true;
};
