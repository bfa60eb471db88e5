#pragma once

#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextField.h"

#include <QPointer>

// A text field of an AppForm: keeps the form field's value and the page's
// controller in step, applies the length limit to every edit and draws
// itself as an AppTextField.  Validates on user interaction.
class AppTextFormField : public AppFormField<QString> {
    Q_OBJECT
public:
    AppTextFormField(UITextController* controller, const QString& hintText,
                     const AppTextFieldOptions& options = {}, QWidget* parent = nullptr);
    ~AppTextFormField() override;

    AppTextField* textField() const { return _field; }
    UITextController* controller() const { return _effectiveController; }
    // Moves to another controller and takes its text as the value.
    void setController(UITextController* controller);

    void didChange(const QString& value) override;

    // The first `maxLength` UTF-16 code units of `text`, one fewer when the
    // cut would split a surrogate pair.
    static QString truncateUtf16(const QString& text, int maxLength);

protected:
    void build() override;

private:
    void _handleControllerChanged();
    void handleEdit(const QString& text);

    AppTextFieldOptions _opts;
    QPointer<UITextController> _effectiveController;
    AppTextField* _field = nullptr;
};
