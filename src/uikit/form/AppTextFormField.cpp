/*
 * Keeps a form field's QString value and a text controller in step both ways, and shows them
 * through an inner AppTextField. Edits typed in the editor reach handleEdit, which applies the
 * length limit, then didChange, which updates the base value and writes the controller. Text a
 * page writes into the controller reaches _handleControllerChanged, which feeds it to didChange as
 * a user change. build hands the form's error text to the inner field.
 */
#include "uikit/form/AppTextFormField.h"

#include <QVBoxLayout>

AppTextFormField::AppTextFormField(UITextController* controller, const QString& hintText,
                                   const AppTextFieldOptions& options, QWidget* parent)
    : AppFormField<QString>(options.validator,
                            controller ? std::optional<QString>(controller->text())
                                       : std::optional<QString>(QString()),
                            AppAutovalidateMode::onUserInteraction, parent),
      _opts(options) {
    if (!options.key.isEmpty())
        setObjectName(options.key);
    // Without a page controller the field keeps one of its own.
    _effectiveController = controller ? controller : new UITextController({}, this);
    connect(_effectiveController, &UITextController::changed, this,
            &AppTextFormField::_handleControllerChanged);

    // The key is cleared so only this wrapper takes it as its object name, not the inner field as
    // well.
    AppTextFieldOptions fieldOptions = options;
    fieldOptions.key.clear();
    _field = new AppTextField(_effectiveController, hintText, fieldOptions, this);
    // With onEdit set, the inner field no longer calls the page's onChanged itself, so handleEdit
    // here calls it once, after the value is updated.
    _field->onEdit = [this](const QString& text) { handleEdit(text); };
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(_field);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

AppTextFormField::~AppTextFormField() {
    if (_effectiveController)
        disconnect(_effectiveController, nullptr, this, nullptr);
}

void AppTextFormField::setController(UITextController* controller) {
    if (!controller || controller == _effectiveController)
        return;
    if (_effectiveController)
        disconnect(_effectiveController, nullptr, this, nullptr);
    _effectiveController = controller;
    connect(_effectiveController, &UITextController::changed, this,
            &AppTextFormField::_handleControllerChanged);
    _field->editor()->setController(controller);
    // Takes the new controller's text as the value, as the header states.
    setValueSilently(controller->text());
    rebuild();
}

// Comparing with the current value stops the echo: didChange writing the controller raises changed
// again, and equal text then ends here.
void AppTextFormField::_handleControllerChanged() {
    // A page writing into the controller counts as a change by the user.
    if (_effectiveController && _effectiveController->text() != value().value_or(QString()))
        didChange(_effectiveController->text());
}

void AppTextFormField::didChange(const QString& text) {
    AppFormField<QString>::didChange(text);
    if (_effectiveController && _effectiveController->text() != text)
        _effectiveController->setText(text);
}

// For "a😀b" (4 units: a, high, low, b) and maxLength 2, left gives "a" plus a high surrogate,
// which is chopped to "a". A maxLength of zero or below returns the text unchanged.
QString AppTextFormField::truncateUtf16(const QString& text, int maxLength) {
    if (maxLength <= 0 || text.size() <= maxLength)
        return text;
    QString cut = text.left(maxLength);
    if (cut.back().isHighSurrogate())
        cut.chop(1); // never leave half a character
    return cut;
}

void AppTextFormField::handleEdit(const QString& edited) {
    QString text = edited;
    if (const auto* limit = UIInputFilters::firstLengthLimit(_opts.inputFormatters)) {
        const int max = limit->maxLength();
        // Only the first length limit counts. For max 10 and a 12-unit paste, the text is cut to
        // 10 and the controller is rewritten with the cursor at its end.
        if (max > 0 && text.size() >= max) {
            text = truncateUtf16(text, max);
            if (_effectiveController)
                _effectiveController->setValue(UITextEditingValue::withCursorAtEnd(text));
        }
    }
    // didChange can run other code; onChanged is called only if this field still exists
    // afterwards.
    const QPointer<AppTextFormField> self(this);
    didChange(text);
    if (self && _opts.onChanged)
        _opts.onChanged(text);
}

void AppTextFormField::build() {
    _field->setErrorText(errorText());
}
