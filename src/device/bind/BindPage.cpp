/*
 * Sends one bind request while a linear ring runs from 0 to 1 over the time-out, and shows one of
 * three stacked views: progress, success or failure. A reply stops the ring and picks the view
 * from its outcome; if the ring reaches its end first, the failure view shows, and a reply that
 * comes later still sets the view again. UILanguageHost builds the content, and a rebuild gets the
 * ring value and result applied again. Cancel confirms, refreshes the device list and unbinds a
 * device with the same MAC before popping. Done refreshes and returns to a fresh HomePage, and
 * Rebind pops and reopens the manual dialog for manual binds.
 */
#include "device/bind/BindPage.h"

#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "cloud/ui/KvmErrors.h"
#include "device/HomePage.h"
#include "device/bind/BindArt.h"
#include "device/bind/ManauallyAddDeviecDeskPage.h"
#include "l10n/S.h"
#include "state/NetworkProvider.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIRingProgress.h"
#include "uikit/widgets/UIText.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The common size of the page's small buttons; the key tells them apart.
UIButton::Options buttonOptions(const QString& key) {
    return {.width = 80, .height = 38, .key = key};
}

UIText* centredText(const QString& text, const UITextStyle& style) {
    auto* t = new UIText(text, style);
    t->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return t;
}

// One result or progress view: centred column.
QWidget* column(const QList<QWidget*>& parts, const QList<int>& gaps) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->addStretch(1);
    // gaps[i - 1] is the space above part i, and a missing gap is 12: parts ring, title, tip,
    // button with {24, 8, 24} get 24, 8 and 24 between them.
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            l->addSpacing(gaps.value(i - 1, 12));
        l->addWidget(parts[i], 0, Qt::AlignHCenter);
    }
    // Stretch 1 above and 2 below puts the column about a third of the way down the free height.
    l->addStretch(2);
    return w;
}

} // namespace

// The navigator is looked up once, here; a null context leaves it null, and rebind then uses this
// page's own navigator.
BindPage::BindPage(BindType type, BindDeviceM record, QWidget* context, BindPageTimings timings,
                   QWidget* parent)
    : QWidget(parent), _type(type), _record(std::move(record)),
      _dialogNavigator(context ? UINavigator::of(context) : nullptr) {
    setObjectName(QStringLiteral("BindPage"));
    bindui::fillPage(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The second callback applies the current ring value and result to the widgets of a new build.
    l->addWidget(new UILanguageHost([this] { return _buildContent(); },
                                    [this] {
                                        _showProgress(_anim.currentValue().toReal());
                                        _setResult(_result);
                                    }));

    _anim.setStartValue(0.0);
    _anim.setEndValue(1.0);
    // The animation's duration is the time-out, so the ring is full exactly when the failure view
    // appears.
    _anim.setDuration(timings.timeoutMs);
    _anim.setEasingCurve(QEasingCurve::Linear);
    connect(&_anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _showProgress(v.toReal()); });
    connect(&_anim, &QAbstractAnimation::finished, this, [this] {
        // Reached its end without a reply: the device did not answer.
        _errorText = S::current().bind_errorMsg();
        _setResult(BindResultType::fail);
    });
    // The ring starts before the request so it moves while the reply is awaited.
    _anim.start();
    _bind();
}

BindPage::~BindPage() {
    // Disconnecting before stopping keeps any signal from the animation out of the lambdas while
    // the page is being destroyed.
    disconnect(&_anim, nullptr, this, nullptr);
    _anim.stop();
}

QWidget* BindPage::_buildContent() {
    const S& s = S::current();

    _percent = new UIText(QStringLiteral("0%"), UITextStyles::kit(24, 500, UIColor::primary()));
    _percent->setAlignment(Qt::AlignCenter);
    // The percent text is the ring's centre child.
    _ring = new UIRingProgress(65, 13, UIColor::primary(), UIColor::shadow(), 0, _percent);
    _cancel = UIButton::deskSecodarySmall([this] { cancel(); }, s.base_cancel(),
                                          buttonOptions(QStringLiteral("BindCancel")));
    // Stack order is loading 0, success 1, fail 2, the indices _setResult switches between.
    QWidget* loading = column(
        {_ring, centredText(s.bind_binding(), UITextStyles::kit(20, 500)),
         centredText(s.bind_bindingTip(), UITextStyles::kit(14, 400, UIColor::secondaryText())),
         _cancel},
        {24, 8, 24});

    _done = UIButton::deskPrimarySmall([this] { done(); }, s.base_done(),
                                       buttonOptions(QStringLiteral("BindDone")));
    QWidget* success = column(
        {new BindPicture(QString::fromLatin1(BindPicture::bindSuccess), QSize(99, 99)),
         centredText(s.bind_successTip(), UITextStyles::kit(20)),
         centredText(s.bind_successText(), UITextStyles::kit(14, 400, UIColor::secondaryText())),
         _done},
        {24, 8, 24});

    _rebind = UIButton::deskSecodarySmall([this] { rebind(); }, s.bind_rebind(),
                                          buttonOptions(QStringLiteral("BindRebind")));
    // Empty until _setResult copies _errorText into it.
    _errorLabel = centredText(QString(), UITextStyles::kit(14, 400, UIColor::secondaryText()));
    _errorLabel->setObjectName(QStringLiteral("BindErrorText"));
    QWidget* fail =
        column({new BindPicture(QString::fromLatin1(BindPicture::bindError), QSize(99, 99)),
                centredText(s.bind_failed(), UITextStyles::kit(20)), _errorLabel, _rebind},
               {24, 8, 24});

    _views = new QStackedWidget;
    _views->addWidget(loading);
    _views->addWidget(success);
    _views->addWidget(fail);

    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new UIAppBar({.titleText = s.bind_addDevice()}));
    l->addWidget(_views, 1);
    return page;
}

void BindPage::_showProgress(qreal value) {
    _ring->setValue(value);
    // Rounds to the nearest whole percent: 0.456 shows 46%.
    _percent->setText(QString::number(std::lround(value * 100)) + QLatin1Char('%'));
}

QCoro::Task<> BindPage::_bind() {
    // The request can outlive the page; the guard ends the coroutine before any member is touched
    // once the page is gone.
    const QPointer<BindPage> self(this);
    // Absent name, MAC or serial number are sent as empty strings.
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().bindDevice(
        _record.name.value_or(QString()), _record.mac.value_or(QString()),
        _record.sn.value_or(QString()));
    if (!self)
        co_return;
    // A stop does not emit finished: no time-out follows.
    _anim.stop();
    if (reply.successed()) {
        _setResult(BindResultType::success);
        co_return;
    }
    // Reset before the lookup, so a code absent from KvmErrors leaves the label empty; the first
    // entry with the code wins.
    _errorText.reset();
    for (const ErrorInfo& e : KvmErrors::allErrors())
        if (e.code == reply.code) {
            _errorText = e.msg;
            break;
        }
    _setResult(BindResultType::fail);
}

void BindPage::_setResult(BindResultType result) {
    _result = result;
    // The label text is set on every call, which also restores it after a rebuild.
    _errorLabel->setText(_errorText.value_or(QString()));
    _views->setCurrentIndex(result == BindResultType::loading   ? 0
                            : result == BindResultType::success ? 1
                                                                : 2);
}

void BindPage::cancel() {
    const S& s = S::current();
    const QPointer<BindPage> self(this);
    // The confirm action holds only a guarded pointer, so confirming after the page is gone does
    // nothing.
    UIDialog::showDeskAlertDiaLog(
        UIRouter::rcontext(), s.base_cancel(), s.bind_bindingTipContent(), s.base_confirm(),
        [self] {
            if (self)
                self->_cancelConfirmed();
        },
        s.base_cancel());
}

QCoro::Task<> BindPage::_cancelConfirmed() {
    const QPointer<BindPage> self(this);
    // Stopping the ring first keeps the time-out from showing a failure during the network calls
    // below.
    _anim.stop();
    NetworkProvider& provider = NetworkProvider::provider();
    co_await provider.getDeviceList(false, false);
    if (!self)
        co_return;
    const QString mac = _record.mac.value_or(QString());
    std::optional<DeviceInfoM> match;
    // Matched by MAC alone, first match wins; an empty MAC or no list skips the unbind and just
    // pops.
    if (provider.deviceList() && !mac.isEmpty())
        for (const DeviceInfoM& d : *provider.deviceList())
            if (d.mac.value_or(QString()) == mac) {
                match = d;
                break;
            }
    if (match) {
        // The bind may have gone through meanwhile: take it back.
        co_await ServiceHost::get<Tessaro>().unbindDevice(match->id.value_or(QString()), mac);
        if (!self)
            co_return;
    }
    UIRouter::pop(this);
}

QCoro::Task<> BindPage::done() {
    const QPointer<BindPage> self(this);
    // The list is fetched again before returning home, so the new grid is built from it.
    co_await NetworkProvider::provider().getDeviceList(true, false);
    if (!self)
        co_return;
    // clearStack replaces the navigator's pages with a new HomePage under the home tab's route
    // name.
    UIRouter::pushTo(
        [] { return new HomePage; },
        {.clearStack = true, .context = this, .routeName = QString::fromLatin1(UIRouter::homeTab)});
}

void BindPage::rebind() {
    // Navigator, type and record are taken before the pop, since the pop may destroy this page.
    UINavigator* nav = _dialogNavigator ? _dialogNavigator.data() : UINavigator::of(this);
    const BindType type = _type;
    const BindDeviceM record = _record;
    UIRouter::pop(this);
    // An auto bind only goes back; only a manual one reopens its dialog.
    if (type != BindType::manually)
        return;
    const QPointer<UINavigator> target(nav);
    // The dialog gets the navigator through a guarded pointer, null if the navigator is gone by
    // then, together with the old name and serial number.
    UIRouter::deskDialogTo([target, record] {
        return new ManauallyAddDeviecDeskPage(target, record.name.value_or(QString()),
                                              record.sn.value_or(QString()));
    });
}
