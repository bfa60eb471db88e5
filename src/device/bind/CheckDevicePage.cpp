/*
 * Shows a found or manually entered device for confirmation, with an editable name and read-only
 * rows for its identifiers, then starts the bind. The name lives in a UITextController and focus
 * node owned by the page, so they survive content rebuilds after a language switch. Submitting,
 * from the Add button or the input's submit, requires a non-empty name and pushes a BindPage with
 * the record from bindRecord.
 */
#include "device/bind/CheckDevicePage.h"

#include "device/bind/BindArt.h"
#include "device/bind/BindPage.h"
#include "l10n/S.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIRowItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

CheckDevicePage::CheckDevicePage(BindDeviceM record, BindType type, QWidget* parent)
    : QWidget(parent), _record(std::move(record)), _type(type) {
    setObjectName(QStringLiteral("CheckDevicePage"));
    bindui::fillPage(this);
    _name = new UITextController(QString(), this);
    _focus = new UIFocusNode(this);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new UILanguageHost([this] { return _buildContent(); }));

    // Runs only for a non-empty stored name, and only after control returns to the event loop;
    // then it fills the input and gives it focus.
    if (!_record.name.value_or(QString()).isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            _name->setText(*_record.name);
            _focus->requestFocus();
        });
    }
}

QWidget* CheckDevicePage::_buildContent() {
    const S& s = S::current();
    auto* content = new QWidget;
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(16);

    // The edit icon does nothing but move focus to the name input.
    auto* edit =
        UIButton::icon(new QNFontIcon(QNIcons::edit, 20), [this] { _focus->requestFocus(); });
    edit->setObjectName(QStringLiteral("CheckDeviceEdit"));
    UIAccessible::setName(edit, [] { return S::current().base_modify(); });
    UISingletInputOptions o;
    o.titleText = s.bind_deviceName();
    o.hintText = s.bind_deviceName();
    o.focusNode = _focus;
    o.suffix = edit;
    o.showSuffixIcon = false;
    o.textAlign = Qt::AlignRight;
    o.onSubmitted = [this](const QString&) { submit(); };
    // The input filter caps the name at 24 characters.
    _nameInput = new UISingletInput(_name, {UIInputFilters::lengthLimit(24)}, o);
    _nameInput->setObjectName(QStringLiteral("CheckDeviceName"));
    cl->addWidget(_nameInput);

    const UITextStyle value = UITextStyles::rowItemStatus();
    auto valueLabel = [&](const QString& text) {
        QLabel* l = bindui::selectableText(text, value);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    QList<QWidget*> rows;
    // BindType has two values, so auto_ gets the id and MAC rows and manually only the serial
    // number row; the pointers for the other type's rows stay as they were.
    if (_type != BindType::manually) {
        _deviceId = valueLabel(_record.deviceId.value_or(QString()));
        // The MAC is shown formatted by bindmac::display, upper case with colons.
        _mac = valueLabel(bindmac::display(_record.mac.value_or(QString())));
        rows << new UIRowItemInfo({.titleText = s.bind_deviceIdT(),
                                   .status = _deviceId,
                                   .padding = bindui::rowPadding()});
        rows << new UIRowItemInfo(
            {.titleText = s.bind_mac(), .status = _mac, .padding = bindui::rowPadding()});
    }
    if (_type != BindType::auto_) {
        _sn = valueLabel(_record.sn.value_or(QString()));
        rows << new UIRowItemInfo(
            {.titleText = s.bind_sn(), .status = _sn, .padding = bindui::rowPadding()});
    }
    cl->addWidget(new UIGroup(rows));

    _add = UIButton::primary(
        [this] { submit(); }, s.bind_add(),
        {.width = 80,
         .height = 38,
         .style = WarpButtonStyle::primaryStyle({.fontSize = 14, .height = 38, .width = 80}),
         .key = QStringLiteral("CheckDeviceAdd")});
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(_add);

    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new UIAppBar({.titleText = s.bind_addDevice()}));
    l->addWidget(bindui::pageBody(content, 16), 1);
    auto* bottomBox = new QWidget;
    // The bottom layout's margins are set before it is installed on its box.
    bottom->setContentsMargins(16, 8, 16, 16);
    bottomBox->setLayout(bottom);
    l->addWidget(bottomBox);
    return page;
}

BindDeviceM CheckDevicePage::bindRecord() const {
    BindDeviceM r;
    // The name comes from the input and the MAC in lower case; the serial number is always an
    // empty string, even for a manual bind, and an absent device id becomes an empty one.
    r.name = _name->text();
    r.mac = _record.lowerCaseMac();
    r.sn = QString();
    r.deviceId = _record.deviceId.value_or(QString());
    return r;
}

void CheckDevicePage::submit() {
    // Only a completely empty name is refused; a name of spaces passes.
    if (_name->text().isEmpty()) {
        UIToast::showWarningMsg(S::current().bind_deviceNameTip());
        return;
    }
    const BindDeviceM r = bindRecord();
    const BindType type = _type;
    // The factory holds its own copies of record and type, and passes no context, so the
    // BindPage's dialog navigator is null.
    UIRouter::pushTo([r, type] { return new BindPage(type, r); }, {.context = this});
}
