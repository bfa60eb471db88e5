#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class AppFormState;
class AppTextFormField;
class UIButton;
class UIFocusNode;
class UINavigator;
class UITextController;

// "Add Manually": a desktop dialog for a device the scan did not find, by
// name and 16-character serial number.
class ManauallyAddDeviecDeskPage : public QWidget {
    Q_OBJECT
public:
    // `context` locates the navigator that gets the bind page (the device
    // tab's); it is resolved at once, so the push still reaches that
    // navigator when the page or card that opened the dialog is gone.
    explicit ManauallyAddDeviecDeskPage(QWidget* context, const QString& name = {},
                                        const QString& sn = {}, QWidget* parent = nullptr);

    static std::optional<QString> nameError(const QString& name);
    static std::optional<QString> snError(const QString& sn);

    AppTextFormField* nameField() const { return _nameField; }
    AppTextFormField* snField() const { return _snField; }
    UIButton* addButton() const { return _add; }
    UIButton* cancelButton() const { return _cancel; }
    UINavigator* targetNavigator() const { return _target; }

    void submit();

private:
    QPointer<UINavigator> _target;
    AppFormState* _form = nullptr;
    UITextController* _name = nullptr;
    UITextController* _sn = nullptr;
    UIFocusNode* _nameFocus = nullptr;
    UIFocusNode* _snFocus = nullptr;
    AppTextFormField* _nameField = nullptr;
    AppTextFormField* _snField = nullptr;
    UIButton* _add = nullptr;
    UIButton* _cancel = nullptr;
};
