#pragma once

#include "uikit/inputs/UIInput.h"
#include "uikit/widgets/UIPaint.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class UIButton;

// Arguments of UISingletInput.
struct UISingletInputOptions {
    QWidget* title = nullptr;
    QString titleText; // shown in UITextStyles::rowItemTitle when no title is given
    std::optional<UIDecoration> decoration; // white, radius 10 when absent
    bool enabled = true;
    std::optional<QColor> fillColor;       // fill while enabled
    std::optional<QColor> enableFillColor; // fill while disabled
    UIFocusNode* focusNode = nullptr;
    std::optional<UITextStyle> hintStyle;
    QString hintText;
    UIKeyboardType keyboardType = UIKeyboardType::text;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted;
    bool showSuffixIcon = true;
    std::optional<UITextStyle> style;
    QWidget* suffix = nullptr;
    Qt::Alignment textAlign = Qt::AlignLeft;
    UITextInputAction textInputAction = UITextInputAction::done;
};

// A labelled input row: title on the left, the field taking the free width,
// an optional suffix on the right, and a clear button while the field has
// focus.  Row 44 high, padding 13 left and right, corner radius 10.
class UISingletInput : public QWidget {
    Q_OBJECT
public:
    using Options = UISingletInputOptions;

    static constexpr int rowHeight = 44;
    static constexpr int rowPadding = 13;
    static constexpr qreal rowRadius = 10;

    // The controller is read once, here.
    UISingletInput(UITextController* controller, const UIInputFormatters& inputFormatters,
                   const Options& options = {}, QWidget* parent = nullptr);
    ~UISingletInput() override;

    UIInput* input() const { return _input; }
    UIEditLine* editor() const { return _input->editor(); }
    UIFocusNode* focusNode() const { return _focus; }
    // The clear button while shown, else null.
    UIButton* clearButton() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateClearButton();

    Options _opts;
    UIInput* _input = nullptr;
    QPointer<UIFocusNode> _focus;
};
