/*
 * Keeps a form and its fields in step. Each field registers with the AppFormState of the nearest
 * enclosing AppForm, and a change in any field bumps the state's generation and rebuilds every
 * counted field. AppForm links a state to itself and attaches the fields already under a new
 * child; fields attach again on parent change, on show and on every rebuild. A change runs from
 * notifyChanged through _fieldDidChange to build, which validates by the form's mode and then
 * calls rebuild on each field, which validates by the field's own mode. Whichever of state or
 * field is destroyed first clears the other's link.
 */
#include "uikit/form/AppForm.h"

#include <QEvent>
#include <QVBoxLayout>

QString toString(AppAutovalidateMode mode) {
    switch (mode) {
    case AppAutovalidateMode::disabled:
        return QStringLiteral("AppAutovalidateMode.disabled");
    case AppAutovalidateMode::always:
        return QStringLiteral("AppAutovalidateMode.always");
    case AppAutovalidateMode::onUserInteraction:
        return QStringLiteral("AppAutovalidateMode.onUserInteraction");
    }
    // Reached only for a value outside the three enumerators, such as one cast from an int; the
    // result is then an empty string.
    return {};
}

// ---- form state ---------------------------------------------------------------

AppFormState::AppFormState(QObject* parent) : QObject(parent) {}

// Only fields still registered here are detached, so a field that has moved to another form keeps
// its link.
AppFormState::~AppFormState() {
    for (const auto& f : _fields)
        if (f && f->_registeredWith == this)
            f->_registeredWith = nullptr;
}

QList<AppFormFieldBase*> AppFormState::fields() const {
    QList<AppFormFieldBase*> out;
    for (const auto& f : _fields) {
        // A destroyed field reads as null through its QPointer and is skipped here, not removed.
        if (!f)
            continue;
        // A field hidden inside the form is a section the page does not show:
        // it counts as not built.
        if (_form && !f->isVisibleTo(_form))
            continue;
        out.append(f);
    }
    return out;
}

// Duplicates are ignored, so the repeated attachToForm calls keep one entry per field, in
// first-registration order.
void AppFormState::_register(AppFormFieldBase* field) {
    for (const auto& f : _fields)
        if (f == field)
            return;
    _fields.append(field);
}

void AppFormState::_unregister(AppFormFieldBase* field) {
    // Entries whose field is already gone are pruned in the same pass.
    _fields.removeIf([field](const QPointer<AppFormFieldBase>& f) { return !f || f == field; });
}

bool AppFormState::validate() {
    // Setting the flag first makes the onUserInteraction mode validate during the build pass as
    // well.
    _hasInteracted = true;
    _forceRebuild();
    return _validate();
}

// Reads the last validator results without running any validator; a field whose error text is
// empty still adds an entry.
const QList<QString>& AppFormState::errors() {
    _errors.clear();
    for (AppFormFieldBase* f : fields())
        if (f->errorText())
            _errors.append(*f->errorText());
    return _errors;
}

bool AppFormState::_validate() {
    bool valid = true;
    for (AppFormFieldBase* f : fields()) {
        // Every counted field is validated and redrawn even after an earlier error, because the
        // call comes before the && test.
        f->validateAndBuild();
        valid = valid && !f->hasError();
    }
    return valid;
}

void AppFormState::_fieldDidChange() {
    // The flag is recomputed rather than only set, so it drops back to false when no counted field
    // has interacted, for example after the interacted field was hidden.
    bool any = false;
    for (AppFormFieldBase* f : fields())
        any = any || f->hasInteracted();
    _hasInteracted = any;
    _forceRebuild();
}

void AppFormState::_forceRebuild() {
    // The generation goes up before the pass, so fields that read generation() while redrawing see
    // the new value.
    ++_generation;
    build();
}

void AppFormState::build() {
    // A validator that writes into another field's controller would come back
    // here; one pass at a time.
    if (_rebuilding)
        return;
    _rebuilding = true;
    // A state with no form never autovalidates here.
    const AppAutovalidateMode mode =
        _form ? _form->autovalidateMode() : AppAutovalidateMode::disabled;
    if (mode == AppAutovalidateMode::always ||
        (mode == AppAutovalidateMode::onUserInteraction && _hasInteracted))
        _validate();
    // Every field depends on the form's generation.
    for (AppFormFieldBase* f : fields())
        f->rebuild();
    _rebuilding = false;
}

// ---- form ---------------------------------------------------------------------

AppForm::AppForm(AppFormState* state, QWidget* child, AppAutovalidateMode mode, QWidget* parent)
    : QWidget(parent), _state(state ? state : new AppFormState(this)), _mode(mode) {
    // The state learns its form here, so fields() can skip hidden fields and build can read the
    // mode; a state passed in from another form is taken over.
    _state->_form = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
}

AppForm::~AppForm() {
    // Cleared only while the state still points here, so a state taken over by a newer form keeps
    // that link.
    if (_state && _state->_form == this)
        _state->_form = nullptr;
}

void AppForm::setChild(QWidget* child) {
    if (_child == child)
        return;
    // The old child is deleted later, and its fields unregister from their own destructors then.
    if (_child)
        _child->deleteLater();
    _child = child;
    if (child)
        layout()->addWidget(child);
    // The fields below register as they are built.
    if (child) {
        // Fields built before the child was placed found no form when they attached. findChildren
        // does not include the child itself, so the child is checked on its own.
        for (auto* f : child->findChildren<AppFormFieldBase*>())
            f->attachToForm();
        if (auto* f = qobject_cast<AppFormFieldBase*>(child))
            f->attachToForm();
    }
}

AppFormState* AppForm::of(const QWidget* context) {
    // The search starts at the parent, so a form asked about itself finds an enclosing form, not
    // its own state.
    for (const QWidget* w = context ? context->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* form = qobject_cast<const AppForm*>(w))
            return form->state();
    return nullptr;
}

// ---- field --------------------------------------------------------------------

AppFormFieldBase::AppFormFieldBase(AppAutovalidateMode mode, QWidget* parent)
    : QWidget(parent), _mode(mode) {}

AppFormFieldBase::~AppFormFieldBase() {
    if (_registeredWith)
        _registeredWith->_unregister(this);
}

void AppFormFieldBase::attachToForm() {
    AppFormState* state = AppForm::of(this);
    // A field now under another form, or under none, leaves its old state first; with no form it
    // ends unregistered.
    if (_registeredWith && _registeredWith != state) {
        _registeredWith->_unregister(this);
        _registeredWith = nullptr;
    }
    if (state) {
        state->_register(this);
        _registeredWith = state;
    }
}

void AppFormFieldBase::rebuild() {
    // Uses the field's own mode; the form's mode is applied separately in AppFormState::build.
    if (_mode == AppAutovalidateMode::always ||
        (_mode == AppAutovalidateMode::onUserInteraction && _hasInteracted))
        runValidator();
    attachToForm();
    ++_buildCount;
    build();
}

void AppFormFieldBase::validateAndBuild() {
    // Unlike rebuild, this validates whatever the mode and does not attach again.
    runValidator();
    ++_buildCount;
    build();
}

void AppFormFieldBase::notifyChanged() {
    attachToForm();
    // Inside a form the change goes through the state, so every field rebuilds on the new
    // generation; a lone field redraws only itself.
    if (_registeredWith)
        _registeredWith->_fieldDidChange();
    else
        rebuild();
}

bool AppFormFieldBase::event(QEvent* e) {
    // A field moved into (or out of) a form joins (or leaves) it.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        attachToForm();
    return QWidget::event(e);
}
