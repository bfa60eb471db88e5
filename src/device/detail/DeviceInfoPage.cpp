/*
 * Shows one bound device's name, online state, device ID and MAC, fetched by id through
 * NetworkProvider, and offers rename and unbind through the Tessaro cloud client. The content
 * lives in a UILanguageHost, which rebuilds it with _buildContent and refills it with _show. _show
 * is the one place that fills the widgets from _record and the edit flags. Rename runs from the
 * edit icon to startEditing, then through a focus loss with changed text to _rename; Enter or the
 * rename closes the field through _endEdit. Async tasks and callbacks hold a QPointer so they stop
 * if the page is destroyed meanwhile.
 */
#include "device/detail/DeviceInfoPage.h"

#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/log/LogData.h"
#include "core/util/AppIcon.h"
#include "device/bind/BindArt.h"
#include "l10n/S.h"
#include "remote/WebViewManager.h"
#include "state/NetworkProvider.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kNameMax = 24;

// The state dot of the status row.
class StatusDot : public QWidget {
public:
    StatusDot() { setFixedSize(6, 6); }
    void setColor(const QColor& c) {
        // The color is kept as a dynamic property and read back in paintEvent; update() schedules
        // the repaint.
        setProperty("dotColor", c);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(property("dotColor").value<QColor>());
        p.drawEllipse(rect());
    }
};

// With no model or an empty one, the default picture is used; otherwise the lowercased model picks
// the icon, so "X1" asks modleIcon for "x1".
QString modelAsset(const std::optional<QString>& model) {
    if (!model || model->isEmpty())
        return QString::fromLatin1(BindPicture::defaultModel);
    return AppIcon::modleIcon(model->toLower());
}

} // namespace

DeviceInfoPage::DeviceInfoPage(QString id, QWidget* parent) : QWidget(parent), _id(std::move(id)) {
    setObjectName(QStringLiteral("DeviceInfoPage"));
    bindui::fillPage(this);
    _name = new UITextController(QString(), this);
    _focus = new UIFocusNode(this);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // Both callbacks run again after a language switch; the member widget pointers are reassigned
    // by each build, and _show refills them.
    l->addWidget(new UILanguageHost([this] { return _buildContent(); }, [this] { _show(); }));

    // Losing the focus of the name field is what triggers a rename.
    connect(_focus, &UIFocusNode::focusChanged, this, [this](bool has) { _focusChanged(has); });
    // The fetch is awaited inside _load, so the first build shows empty fields and "offline" until
    // the data arrives.
    _load();
}

DeviceInfoPage::~DeviceInfoPage() = default;

QWidget* DeviceInfoPage::_buildContent() {
    const S& s = S::current();
    auto* content = new QWidget;
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(16);

    // This is the default picture until _show sets the model's asset.
    _picture = new BindPicture(modelAsset(std::nullopt), QSize(36, 28));
    // Callbacks capture this QPointer rather than this, so a press after the page is gone does
    // nothing.
    const QPointer<DeviceInfoPage> self(this);
    _editButton = UIButton::icon(new QNFontIcon(QNIcons::edit, 20), [self] {
        if (self)
            self->startEditing();
    });
    _editButton->setObjectName(QStringLiteral("DeviceInfoEdit"));
    UIAccessible::setName(_editButton, [] { return S::current().base_modify(); });
    auto* title = new QWidget;
    auto* tl = new QHBoxLayout(title);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(_picture);
    UISingletInputOptions nameOpts;
    nameOpts.title = title;
    // The field starts disabled; _show enables input only while both _editing and _nameOpen are
    // set.
    nameOpts.enabled = false;
    nameOpts.fillColor = UIColor::white();
    nameOpts.focusNode = _focus;
    nameOpts.suffix = _editButton;
    nameOpts.showSuffixIcon = false;
    nameOpts.textAlign = Qt::AlignLeft;
    // Enter ends the edit: the keyboard goes to the edit control, so a key
    // pressed after it never becomes the device's name unasked.
    nameOpts.onSubmitted = [self](const QString&) {
        if (!self || !self->_editButton)
            return;
        QWidget* field = self->_nameInput ? self->_nameInput->editor() : nullptr;
        UIFocus::setHandedBy(UIFocus::scopeOf(field), nullptr);
        if (UIFocus::canTake(self->_editButton))
            self->_editButton->setFocus(Qt::OtherFocusReason);
        self->_endEdit();
    };
    _nameInput = new UISingletInput(_name, {UIInputFilters::lengthLimit(kNameMax)}, nameOpts);
    _nameInput->setObjectName(QStringLiteral("DeviceInfoName"));
    _nameInput->editor()->setAccessibleName(s.bind_deviceName());
    cl->addWidget(_nameInput);

    const UITextStyle value = UITextStyles::rowItemStatus();
    auto* statusBox = new QWidget;
    auto* sl = new QHBoxLayout(statusBox);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(6);
    sl->addStretch(1);
    auto* dot = new StatusDot;
    dot->setColor(UIColor::hint());
    _dot = dot;
    sl->addWidget(_dot, 0, Qt::AlignVCenter);
    _status = bindui::selectableText(s.device_offline(), value);
    sl->addWidget(_status);
    _deviceId = bindui::selectableText(QString(), value);
    _deviceId->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _mac = bindui::selectableText(QString(), value);
    _mac->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cl->addWidget(new UIGroup({
        new UIRowItemInfo(
            {.titleText = s.device_status(), .status = statusBox, .padding = bindui::rowPadding()}),
        new UIRowItemInfo({.titleText = s.bind_deviceIdT(),
                           .status = _deviceId,
                           .padding = bindui::rowPadding()}),
        new UIRowItemInfo(
            {.titleText = s.bind_mac(), .status = _mac, .padding = bindui::rowPadding()}),
    }));

    auto* unbindText =
        new UIText(s.device_unbind(), UITextStyles::kit(16, 400, UIColor::dangerFont()));
    auto* unbindRow =
        new UIRowItem({.title = unbindText, .padding = bindui::rowPadding(), .onTap = [self] {
                           if (self)
                               self->askUnbind();
                       }});
    _unbind = unbindRow->button();
    if (_unbind)
        _unbind->setObjectName(QStringLiteral("DeviceInfoUnbind"));
    cl->addWidget(new UIGroup({unbindRow}));

    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new UIAppBar({.titleText = s.device_deviceInfo()}));
    l->addWidget(bindui::pageBody(content, 16), 1);
    return page;
}

QCoro::Task<> DeviceInfoPage::_load() {
    const QPointer<DeviceInfoPage> self(this);
    NetworkProvider& provider = NetworkProvider::provider();
    // The record is not returned: it is read back from the provider's currentDeviceInfo after the
    // await.
    co_await provider.getDeviceDetail(_id);
    if (!self)
        co_return;
    // After a failed fetch the slot may still hold another device (the open
    // console's): that record is never shown here, so rename and unbind are
    // not offered on it.
    const std::optional<DeviceInfoM>& current = provider.currentDeviceInfo();
    // Only a record whose id equals _id is taken. Otherwise _record stays empty, and startEditing
    // and askUnbind then return early.
    if (current && current->id.value_or(QString()) == _id)
        _record = current;
    else
        LogData::addLog(QStringLiteral("[DeviceInfoPage] no record for the device"));
    _loaded = true;
    // _rememberedName is the baseline that decides whether a focus loss must rename.
    _rememberedName = _record ? _record->deviceName.value_or(QString()) : QString();
    _name->setText(_rememberedName);
    _show();
}

void DeviceInfoPage::_show() {
    const S& s = S::current();
    const bool online = _record && _record->isOnline();
    // The cast holds because _buildContent always stores a StatusDot in _dot.
    static_cast<StatusDot*>(_dot)->setColor(online ? UIColor::primary() : UIColor::hint());
    _status->setText(online ? s.device_online() : s.device_offline());
    _deviceId->setText(_record ? _record->ddns.value_or(QString()) : QString());
    _mac->setText(_record ? _record->macUpperCase() : QString());
    _picture->setAsset(modelAsset(_record ? _record->model : std::nullopt));
    // Once set, _editing stays true; _nameOpen is the flag that closes the field after each edit.
    _nameInput->input()->setInputEnabled(_editing && _nameOpen);
}

void DeviceInfoPage::startEditing() {
    if (!_record)
        return;
    _editing = true;
    _nameOpen = true;
    _show();
    // Focus is requested after _show, so the field is already enabled when it takes the focus.
    _focus->requestFocus();
}

void DeviceInfoPage::_endEdit() {
    // Disabled while it has the keyboard, the field would hand it on along
    // the window's Tab chain.
    if (!_nameOpen || _nameInput->editor()->hasFocus())
        return;
    _nameOpen = false;
    _show();
}

void DeviceInfoPage::_focusChanged(bool hasFocus) {
    if (hasFocus || !_record)
        return;
    const QString text = _name->text();
    // Unchanged text sends nothing, so merely leaving the field makes no request.
    if (text == _rememberedName)
        return;
    // The edit ends with the rename it sends: no stray key renames again.
    _endEdit();
    _rename(text);
}

QCoro::Task<> DeviceInfoPage::_rename(QString name) {
    const QPointer<DeviceInfoPage> self(this);
    const QString id = _record->id.value_or(QString());
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().modifyDevice(name, id);
    // On failure _rememberedName keeps the old name, so a later focus loss with the same text
    // tries again.
    if (!self || !result.successed())
        co_return; // a failure has been shown by the cloud client's toast
    _rememberedName = name;
    _show();
    // The details are read again under the loading overlay, whose end takes
    // every toast with it: the toast comes once the read is over, so it stays
    // its time.  The page does not wait for it.
    [](QCoro::Task<> refresh) -> QCoro::Task<> {
        co_await std::move(refresh);
        UIToast::showSuccessMsg(S::current().device_modifyDeviceNameSuccess());
    }(NetworkProvider::provider().getDeviceDetail(id));
}

void DeviceInfoPage::askUnbind() {
    if (!_record)
        return;
    const S& s = S::current();
    const QPointer<DeviceInfoPage> self(this);
    // Only the confirm action reaches _unbindNow, and only if the page still exists.
    UIDialog::showDeskAlertDiaLog(UIRouter::rcontext(), s.base_cancel(), s.device_unbindDeviceTip(),
                                  s.base_done(),
                                  [self] {
                                      if (self)
                                          self->_unbindNow();
                                  },
                                  s.device_unbindDevice(), {.isWanring = true});
}

QCoro::Task<> DeviceInfoPage::_unbindNow() {
    const QPointer<DeviceInfoPage> self(this);
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().unbindDevice(
        _record->id.value_or(QString()), _record->mac.value_or(QString()));
    if (!self || !result.successed())
        co_return;
    // Whatever device the open console shows, it closes without the bye.
    WebViewManager::instance().cleanup(false);
    UIRouter::popUntil(self);
}
