/*
 * Lays out a UIEditLine taking all free width beside a fixed suffix area, and paints the fill
 * behind both. The constructor forwards each option to the editor, relays its edit and submit
 * callbacks to the options' ones, then applies suffix and enabled state through the same setters
 * later calls use. The enabled state picks the fill: the enabled colour or white, else the
 * disabled colour or transparent.
 */
#include "uikit/inputs/UIInput.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"

#include <QHBoxLayout>
#include <QPainter>

UIInput::UIInput(const Options& options, QWidget* parent) : QWidget(parent), _opts(options) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _edit = new UIEditLine(this);
    // A null controller or focus node makes the editor create its own, so controller() and
    // focusNode() return an object afterwards.
    _edit->setController(options.controller);
    _edit->setFocusNode(options.focusNode);
    _edit->setTextStyle(options.style.value_or(UITextStyles::rowItemTitle()));
    _edit->setHint(options.hintText,
                   options.hintStyle.value_or(UITextStyles::kit(16, 400, UIColor::hint())));
    // Only vertical margins; horizontal padding is left to the enclosing row.
    _edit->setTextMargins(0, contentPaddingV, 0, contentPaddingV);
    // Vertical centring is always added to the caller's horizontal alignment.
    _edit->setAlignment(options.textAlign | Qt::AlignVCenter);
    _edit->setObscured(options.obscureText);
    _edit->setKeyboardType(options.keyboardType);
    _edit->setTextInputAction(options.textInputAction);
    _edit->setFormatters(options.inputFormatters);
    _edit->setCursorWidth(2);
    _edit->setCursorColor(UIColor::primary());
    // Relaying through _opts makes an absent callback a no-op.
    _edit->onEdited = [this](const QString& text) {
        if (_opts.onChanged)
            _opts.onChanged(text);
    };
    _edit->onSubmitted = [this](const QString& text) {
        if (_opts.onSubmitted)
            _opts.onSubmitted(text);
    };
    row->addWidget(_edit, 1);

    _suffixArea = new QWidget(this);
    _suffixLayout = new QHBoxLayout(_suffixArea);
    _suffixLayout->setContentsMargins(0, 0, 0, 0);
    _suffixLayout->setSpacing(0);
    // The area is at least 36 x 36 and never taller than 36.
    _suffixArea->setMinimumSize(suffixExtent, suffixExtent);
    _suffixArea->setMaximumHeight(suffixExtent);
    row->addWidget(_suffixArea, 0, Qt::AlignVCenter);
    // Without a suffix the area takes no room, from the start.
    _suffixArea->setVisible(false);
    // _suffix starts null, so a null suffix returns early here; that is why the area was hidden
    // just above.
    setSuffix(options.suffix);
    setInputEnabled(options.enabled);
}

void UIInput::setSuffix(QWidget* suffix) {
    // Passing the current suffix again neither deletes nor re-adds it.
    if (_suffix == suffix)
        return;
    if (_suffix) {
        // Hidden at once because deleteLater frees it only back in the event loop.
        _suffix->hide();
        _suffix->deleteLater();
    }
    _suffix = suffix;
    // Adding to the layout reparents the widget into the suffix area.
    if (suffix)
        _suffixLayout->addWidget(suffix, 0, Qt::AlignCenter);
    _suffixArea->setVisible(suffix != nullptr);
}

void UIInput::setInputEnabled(bool enabled) {
    _enabled = enabled;
    // update() is needed because the fill colour depends on _enabled.
    _edit->setEnabled(enabled);
    update();
}

QColor UIInput::fillColor() const {
    if (_enabled)
        return _opts.fillColor.value_or(UIColor::white());
    return _opts.disabledFillColor.value_or(UIColor::transparent());
}

void UIInput::paintEvent(QPaintEvent*) {
    const QColor fill = fillColor();
    // Alpha 0, the default disabled case, skips painting altogether.
    if (fill.alpha() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), fill);
}
