/*
 * Builds a titled input row around a UIInput and keeps a clear button in the input's suffix slot
 * while the editor or the button has focus. The constructor maps its options onto UIInput options,
 * lays out title, input and an optional outer suffix, and listens to the input's focus node.
 * updateClearButton runs on each focus change of the editor or of the button, creating or removing
 * the button, and never shows it when showSuffixIcon is false. The row paints a rounded decoration
 * behind everything.
 */
#include "uikit/inputs/UISingletInput.h"

#include "l10n/S.h"
#include "uikit/inputs/UICancelIcon.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UIConstant.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

UISingletInput::UISingletInput(UITextController* controller,
                               const UIInputFormatters& inputFormatters, const Options& options,
                               QWidget* parent)
    : QWidget(parent), _opts(options) {
    UIInput::Options in;
    in.hintText = options.hintText;
    in.controller = controller;
    in.keyboardType = options.keyboardType;
    in.inputFormatters = inputFormatters;
    in.textAlign = options.textAlign;
    in.obscureText = false; // never obscured
    in.fillColor = options.fillColor;
    // enableFillColor is what fills the field while it is disabled.
    in.disabledFillColor = options.enableFillColor;
    in.focusNode = options.focusNode;
    in.textInputAction = options.textInputAction;
    in.style = options.style;
    in.hintStyle = options.hintStyle;
    in.enabled = options.enabled;
    in.onChanged = options.onChanged;
    in.onSubmitted = options.onSubmitted;
    // Made without a parent; adding it to the row's layout below reparents it to this row.
    _input = new UIInput(in);
    _input->setFixedHeight(rowHeight);
    // Read after UIInput is built, so it is the page's node or the one the editor made.
    _focus = _input->focusNode();
    connect(_focus, &UIFocusNode::focusChanged, this, &UISingletInput::updateClearButton);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(rowPadding, 0, rowPadding, 0);
    row->setSpacing(0);
    QWidget* title = options.title;
    // A given title widget wins over titleText; with neither there is no title and no 13 gap.
    if (!title && !options.titleText.isEmpty())
        title = new UIText(options.titleText);
    // Any UIText title, given or made here, is limited to one ellipsized line, keeping a style
    // already set.
    if (auto* t = qobject_cast<UIText*>(title)) {
        if (!t->textStyle())
            t->setTextStyle(UITextStyles::rowItemTitle());
        t->setMaxLines(1);
        t->setOverflow(UITextOverflow::ellipsis);
    }
    if (title) {
        row->addWidget(title, 0, Qt::AlignVCenter);
        row->addSpacing(13);
    }
    row->addWidget(_input, 1, Qt::AlignVCenter);
    // This suffix sits outside the field, unlike the clear button, which lives in the input's own
    // suffix area.
    if (options.suffix) {
        row->addSpacing(13);
        row->addWidget(options.suffix, 0, Qt::AlignVCenter);
    }
    // Height is the larger of 44 and UIConstant::rowItemH; only the width stretches.
    setFixedHeight(qMax(rowHeight, UIConstant::rowItemH));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateClearButton();
}

UISingletInput::~UISingletInput() {
    // The editor reports its lost focus as it goes; this row is gone by then.
    if (_focus)
        disconnect(_focus, nullptr, this, nullptr);
}

UIButton* UISingletInput::clearButton() const {
    // UIInput gets no suffix from the constructor, so the cast is null exactly when no button is
    // shown.
    return qobject_cast<UIButton*>(_input->suffix());
}

void UISingletInput::updateClearButton() {
    // The editor or the clear button itself keeps the button.
    UIButton* current = clearButton();
    const bool focused = (_focus && _focus->hasFocus()) || (current && current->hasFocus());
    const bool show = _opts.showSuffixIcon && focused;
    // Nothing to do when the shown state already matches, so repeated focus events do not rebuild
    // the button.
    if (show == (current != nullptr))
        return;
    if (!show) {
        // Filtering stops first so focus events from the hiding button do not call back here while
        // it is still the suffix.
        current->removeEventFilter(this);
        _input->setSuffix(nullptr);
        return;
    }
    auto* button = UIButton::icon(new UICancelIcon(18, UIColor::hint()), [this] {
        // Pressed from the keyboard: typing goes on in the emptied editor.
        if (clearButton() && clearButton()->hasFocus())
            editor()->setFocus(Qt::TabFocusReason);
        // The field's own controller stands in when the page gave none, so the
        // text shown always matches the empty text reported.
        _input->controller()->clear();
        // Clearing through the controller is not a user edit, so the editor's onEdited never fires
        // and the empty text is reported here.
        if (_opts.onChanged)
            _opts.onChanged(QString());
    });
    button->setObjectName(QStringLiteral("clearButton"));
    // The accessible name is passed as a function returning the localized string.
    UIAccessible::setName(button, [] { return S::current().base_clear(); });
    // Not a Tab stop: the keyboard clears the text itself, and Tab goes on to
    // the next control.
    button->setTabStop(false);
    _input->setSuffix(button);
    // Its focus changes now reach updateClearButton through eventFilter.
    button->installEventFilter(this);
}

bool UISingletInput::eventFilter(QObject* watched, QEvent* event) {
    // clearButton() is looked up anew, so events from a removed button are ignored.
    if (watched == clearButton() &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateClearButton();
    return QWidget::eventFilter(watched, event);
}

void UISingletInput::paintEvent(QPaintEvent*) {
    QPainter p(this);
    UIDecoration d;
    // A given decoration replaces the default entirely: white with radius 10.
    if (_opts.decoration) {
        d = *_opts.decoration;
    } else {
        d.color = UIColor::white();
        d.radius = rowRadius;
    }
    UIPaint::decoration(p, QRectF(rect()), d);
}
