/*
 * Builds a desktop dialog with name and serial fields inside a white DeskDialogContainer. On
 * submit it checks both fields, closes itself, and pushes BindPage in manual mode onto the
 * navigator resolved at construction. Enter in the name field moves to the serial field, and Enter
 * in the serial field submits, as the Add button does. The static validators serve both the form's
 * inline errors and the toast in submit.
 */
#include "device/bind/ManauallyAddDeviecDeskPage.h"

#include "device/bind/BindPage.h"
#include "l10n/S.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIButton.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

ManauallyAddDeviecDeskPage::ManauallyAddDeviecDeskPage(QWidget* context, const QString& name,
                                                       const QString& sn, QWidget* parent)
    : QWidget(parent), _target(context ? UINavigator::of(context) : nullptr) {
    setObjectName(QStringLiteral("ManauallyAddDeviecDeskPage"));
    const S& s = S::current();
    _form = new AppFormState(this);
    _name = new UITextController(name, this);
    _sn = new UITextController(sn, this);
    _nameFocus = new UIFocusNode(this);
    _snFocus = new UIFocusNode(this);

    auto* body = new QWidget;
    // The frame is white; the body sits inside its margins.
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, UIColor::white());
    body->setPalette(pal);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(24, 16, 24, 24);
    bl->setSpacing(12);

    AppTextFieldOptions nameOpts;
    nameOpts.focusNode = _nameFocus;
    // The cap of 24 equals nameError's upper bound, so typing can never exceed it; an empty name
    // still fails.
    nameOpts.inputFormatters = {UIInputFilters::lengthLimit(24)};
    nameOpts.textInputAction = UITextInputAction::next;
    nameOpts.onSubmitted = [this](const QString&) { _snFocus->requestFocus(); };
    nameOpts.validator = [](const std::optional<QString>& v) {
        return nameError(v.value_or(QString()));
    };
    nameOpts.key = QStringLiteral("ManualName");
    _nameField = new AppTextFormField(_name, s.bind_deviceName(), nameOpts);
    bl->addWidget(_nameField);

    AppTextFieldOptions snOpts;
    snOpts.focusNode = _snFocus;
    // 16 is both the cap and the exact length snError demands: the 17th character can't be typed,
    // and a 15-character serial is rejected.
    snOpts.inputFormatters = {UIInputFilters::lengthLimit(16)};
    snOpts.textInputAction = UITextInputAction::done;
    snOpts.onSubmitted = [this](const QString&) { submit(); };
    snOpts.validator = [](const std::optional<QString>& v) {
        return snError(v.value_or(QString()));
    };
    snOpts.key = QStringLiteral("ManualSn");
    _snField = new AppTextFormField(_sn, s.bind_sn(), snOpts);
    bl->addWidget(_snField);
    bl->addStretch(1);

    _cancel = UIButton::deskSecodarySmall(
        [this] { UIRouter::pop(this); }, s.base_cancel(),
        {.width = 80, .height = 38, .key = QStringLiteral("ManualCancel")});
    _add =
        UIButton::deskPrimarySmall([this] { submit(); }, s.bind_add(),
                                   {.width = 80, .height = 38, .key = QStringLiteral("ManualAdd")});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_cancel);
    buttons->addSpacing(12);
    buttons->addWidget(_add);
    bl->addLayout(buttons);

    auto* form = new AppForm(_form, body);
    // The form gets the same white palette with autofill, so the area around the fields paints
    // white as well.
    form->setPalette(pal);
    form->setAutoFillBackground(true);
    auto* frame = new DeskDialogContainer(s.bind_addManaually(), form);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(frame);
}

std::optional<QString> ManauallyAddDeviecDeskPage::nameError(const QString& name) {
    // Only the length is checked: "" and a 25-character name fail, while any 1 to 24 characters
    // pass.
    if (name.isEmpty() || name.size() > 24)
        return S::current().bind_waringDeviceName();
    return std::nullopt;
}

std::optional<QString> ManauallyAddDeviecDeskPage::snError(const QString& sn) {
    // Static, so the pattern is compiled once. The anchored pattern must cover the whole string,
    // so "abcdef0123456789" passes and "ABCDEF0123456789" fails on its capitals.
    static const QRegularExpression lowerAlnum(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9]*")));
    if (sn.size() != 16 || !lowerAlnum.match(sn).hasMatch())
        return S::current().bind_waringSn();
    return std::nullopt;
}

void ManauallyAddDeviecDeskPage::submit() {
    // validate() lets each field show its inline error; whether to proceed is decided again below
    // from the raw texts.
    _form->validate();
    const QString name = _name->text();
    const QString sn = _sn->text();
    // The toast shows the last field's error.
    std::optional<QString> error = snError(sn);
    if (!error)
        error = nameError(name);
    if (error) {
        UIToast::showErrorMsg(*error);
        return;
    }
    BindDeviceM record;
    record.name = name;
    record.sn = sn;
    // Copied before the pop, since the pop may delete this dialog and its members with it.
    QPointer<UINavigator> target = _target;
    UIRouter::pop(this);
    if (!target) {
        // The tab's navigator is gone (signed out meanwhile): nothing to bind on.
        return;
    }
    // record and target are captured by value; the bind page lands on the tab's navigator, not the
    // dialog's.
    UIRouter::pushTo([record, target] { return new BindPage(BindType::manually, record, target); },
                     {.context = target});
}
