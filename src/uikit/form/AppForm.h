#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// When a form or field runs its validators as it is rebuilt.
enum class AppAutovalidateMode { disabled, always, onUserInteraction };

// "AppAutovalidateMode." followed by the value's name.
QString toString(AppAutovalidateMode mode);

class AppForm;
class AppFormFieldBase;

// The state of one form, created once by the page (its "key") and handed to
// the AppForm.  A page submits in two steps: validate(), then stop when
// errors() is not empty.
class AppFormState : public QObject {
    Q_OBJECT
public:
    explicit AppFormState(QObject* parent = nullptr);
    ~AppFormState() override;

    // Runs every validator; true when no field holds an error text.
    bool validate();
    // The error texts of the fields, in on-screen (registration) order.  The
    // list is refilled on every call; test it for emptiness only.
    const QList<QString>& errors();

    int generation() const { return _generation; }
    bool hasInteracted() const { return _hasInteracted; }
    AppForm* form() const { return _form; }
    // The fields that count: registered and built (not hidden) in the form.
    QList<AppFormFieldBase*> fields() const;

private:
    friend class AppForm;
    friend class AppFormFieldBase;
    void _register(AppFormFieldBase* field);
    void _unregister(AppFormFieldBase* field);
    bool _validate();
    void _fieldDidChange();
    void _forceRebuild();
    void build();

    QPointer<AppForm> _form;
    int _generation = 0;
    bool _hasInteracted = false;
    QList<QString> _errors;
    QList<QPointer<AppFormFieldBase>> _fields;
    bool _rebuilding = false;
};

// The container around the text fields of an input page.
class AppForm : public QWidget {
    Q_OBJECT
public:
    // Without a state the form makes its own.
    AppForm(AppFormState* state, QWidget* child,
            AppAutovalidateMode mode = AppAutovalidateMode::disabled, QWidget* parent = nullptr);
    ~AppForm() override;

    // The state of the nearest form around `context`, or null.
    static AppFormState* of(const QWidget* context);

    AppFormState* state() const { return _state; }
    AppAutovalidateMode autovalidateMode() const { return _mode; }
    QWidget* child() const { return _child; }
    void setChild(QWidget* child);

private:
    QPointer<AppFormState> _state;
    AppAutovalidateMode _mode;
    QPointer<QWidget> _child;
};

// A field that takes part in the nearest AppForm.  Each rebuild runs the
// validator as the mode says, registers with the form and redraws.
class AppFormFieldBase : public QWidget {
    Q_OBJECT
public:
    explicit AppFormFieldBase(AppAutovalidateMode mode, QWidget* parent = nullptr);
    ~AppFormFieldBase() override;

    // The last validator result; none means valid (the empty text does not).
    std::optional<QString> errorText() const { return _errorText; }
    bool hasError() const { return _errorText.has_value(); }
    bool hasInteracted() const { return _hasInteracted; }
    AppAutovalidateMode autovalidateMode() const { return _mode; }
    // How many times the field was rebuilt.
    int buildCount() const { return _buildCount; }

    // Validates (as the mode says), registers, and redraws.
    void rebuild();

protected:
    // Runs the validator on the current value (without one: unchanged).
    virtual void runValidator() = 0;
    // Shows the current state.
    virtual void build() = 0;

    void setErrorText(std::optional<QString> text) { _errorText = std::move(text); }
    void markInteracted() { _hasInteracted = true; }
    // After the user changed the value: tell the form, or redraw alone.
    void notifyChanged();

    bool event(QEvent* e) override;

private:
    friend class AppFormState;
    friend class AppForm;
    void validateAndBuild(); // form's validation pass
    void attachToForm();

    AppAutovalidateMode _mode;
    std::optional<QString> _errorText;
    bool _hasInteracted = false;
    int _buildCount = 0;
    QPointer<AppFormState> _registeredWith;
};

// A form field of values of type T.
template <typename T> class AppFormField : public AppFormFieldBase {
public:
    using Validator = std::function<std::optional<QString>(const std::optional<T>&)>;

    AppFormField(Validator validator, std::optional<T> initialValue, AppAutovalidateMode mode,
                 QWidget* parent = nullptr)
        : AppFormFieldBase(mode, parent), _validator(std::move(validator)),
          _value(std::move(initialValue)) {}

    const std::optional<T>& value() const { return _value; }
    const Validator& validator() const { return _validator; }

    // A new value entered by the user.
    virtual void didChange(const T& value) {
        _value = value;
        markInteracted();
        notifyChanged();
    }

protected:
    void runValidator() override {
        if (_validator)
            setErrorText(_validator(_value));
    }
    void setValueSilently(const T& value) { _value = value; }

private:
    Validator _validator;
    std::optional<T> _value;
};
