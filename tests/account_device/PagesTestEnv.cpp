/*
 * Sets up and tears down each page test, and gives the helpers that cases drive pages with. SetUp
 * builds on CloudTest, then zeroes transition and fade timings, keeps toasts up for ten minutes,
 * records each CloudProvider route hook call in routes and shortens the network latency probe.
 * TearDown cancels this thread's requests before it drops the shown window and flushes deferred
 * deletes. The show functions wrap the shared kit window builder into a PageWindow. The input
 * helpers send mouse, key and input method events through the top-level window, and each then runs
 * pending events so the case sees their effects at once. ClientRequestLog counts entries of the
 * in-memory log by their heading.
 */
#include "tests/account_device/PagesTestEnv.h"

#include "account/LoginPage.h"
#include "cloud/http/NetworkAccess.h"
#include "cloud/http/TransportFailure.h"
#include "core/log/LogData.h"
#include "core/storage/StorageTool.h"
#include "device/HomePage.h"
#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "state/Providers.h"
#include "tests/support/KitWindow.h"
#include "tests/support/TestSupport.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace pagestest {

namespace {

// Copies the kit window's parts into a PageWindow; deviceNav stays null here, for showHomePage to
// fill in.
PageWindow makeWindow(QSize size, UIRoute::Builder first, const QString& firstName) {
    kittest::KitWindow k = kittest::makeKitWindow(std::move(first), size, firstName);
    PageWindow w;
    w.window = std::move(k.window);
    w.host = k.host;
    w.root = k.root;
    return w;
}

} // namespace

void PagesTest::SetUp() {
    CloudTest::SetUp();
    // A fatal failure in the base setup skips the rest, so no providers are built over a broken
    // cloud client.
    if (HasFatalFailure())
        return;
    StorageTool::init();
    UITransitions::setDurationScale(0);
    // 600000 ms is ten minutes: a toast stays up for the whole case, so toastText can still read
    // it after any wait.
    UIToast::setDisplayMs(600000);
    Providers::makeWith<CloudProvider>(CloudProviderTimings{.fadeOutMs = 0, .fadeInDelayMs = 0});
    // Each call appends its signedIn flag, so a case can wait on routes.contains(false) to see a
    // sign-out.
    CloudProviderHooks::install({.routeHook = [this](bool signedIn) { routes << signedIn; }});
    NetworkProviderTimings network;
    LatencyProbeSettings& probe = network.latencyProbe;
    // Probe waits of 300 ms and no gap between samples keep latency probing short within a case.
    probe.pingWaitMs = 300;
    probe.socketTimeoutMs = 300;
    probe.sampleGapMs = 0;
    probe.socketPorts = {};
    Providers::makeWith<NetworkProvider>(network);
}

void PagesTest::TearDown() {
    // The pages' requests still in flight end while the pages are there.
    NetworkAccess::cancelCurrentThreadRequests();
    // The window goes before events are flushed, so widgets it scheduled for deletion are removed
    // by the DeferredDelete send below, before CloudTest tears down.
    shown.window.reset();
    QCoreApplication::processEvents();
    // processEvents does not run DeferredDelete events, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CloudTest::TearDown();
}

PageWindow PagesTest::showLoginPage(QSize size) {
    return makeWindow(
        size, [] { return new LoginPage; }, QStringLiteral("Login"));
}

PageWindow PagesTest::showHomePage(QSize size, HomePageTimings timings) {
    // Shared holder, so the builder run inside makeWindow can hand back the navigator it makes;
    // the QPointer turns null if that navigator is deleted.
    auto deviceNav = std::make_shared<QPointer<UINavigator>>();
    PageWindow w = makeWindow(
        size,
        [deviceNav, timings]() -> QWidget* {
            auto* tab = new QWidget;
            auto* l = new QVBoxLayout(tab);
            // No margins, so the navigator fills the tab widget.
            l->setContentsMargins(0, 0, 0, 0);
            *deviceNav =
                new UINavigator([timings] { return new HomePage(timings); },
                                UIRouteSettings{QString::fromLatin1(UIRouter::homeTab), {}},
                                {.key = nullptr, .observers = {UIRouter::deskDeviceObserver()}});
            l->addWidget(*deviceNav);
            return tab;
        },
        QStringLiteral("Tabs"));
    // Null if the builder has not run or the navigator is already gone.
    w.deviceNav = *deviceNav;
    return w;
}

HomePage* PagesTest::homePage(const PageWindow& w) const {
    // Null when there is no device navigator or it has no routes yet; the cast also gives null
    // when the first page is not a HomePage.
    if (!w.deviceNav || w.deviceNav->routes().isEmpty())
        return nullptr;
    return qobject_cast<HomePage*>(w.deviceNav->routes().first()->page());
}

QString toastText() {
    QWidget* card = UIToast::currentCard();
    if (!card)
        return QString();
    // The text widget is found by its object name inside the card; a card without it gives an
    // empty string.
    auto* text = card->findChild<UIText*>(QStringLiteral("UIToastText"));
    return text ? text->text() : QString();
}

void click(QWidget* w, QPoint pos) {
    // A negative x, as in the default QPoint(-1, -1), means the middle of w; y is not checked.
    if (pos.x() < 0)
        pos = w->rect().center();
    QWidget* top = w->window();
    // The click goes to the top-level window handle at w's point mapped into it, so it reaches
    // whatever widget lies there, as a real click would.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, pos));
    QCoreApplication::processEvents();
}

void humanClick(QWidget* w) {
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, w->rect().center());
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, at);
    QElapsedTimer held;
    held.start();
    // Holds the press for 120 ms, running events in 10 ms slices and flushing layout requests, so
    // what the press sets off (focus changes, relayouts) happens before the release.
    while (held.elapsed() < 120) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // Released at the same window point, not mapped again from w.
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

void moveTo(QWidget* w, QPoint pos) {
    if (pos.x() < 0)
        pos = w->rect().center();
    QWidget* top = w->window();
    QTest::mouseMove(top->windowHandle(), w->mapTo(top, pos));
    QCoreApplication::processEvents();
}

void typeText(QWidget* focused, const QString& text) {
    for (const QChar ch : text) {
        // ASCII characters map to their upper-case key code, e.g. 'a' to Qt::Key_A (0x41); others
        // go as Key_unknown, with the character carried only as the event text.
        const Qt::Key key = ch.unicode() < 0x80 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, focused, key, QString(ch), Qt::NoModifier);
    }
    QCoreApplication::processEvents();
}

void pressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods) {
    QTest::keyClick(w, key, mods);
    QCoreApplication::processEvents();
}

void commitText(QWidget* editor, const QString& text) {
    QInputMethodEvent ev;
    // Delivers the text as an input method commit rather than as key events.
    ev.setCommitString(text);
    QApplication::sendEvent(editor, &ev);
    QCoreApplication::processEvents();
}

bool focus(QWidget* w) {
    w->setFocus(Qt::MouseFocusReason);
    // Focus can arrive later than setFocus, so this waits up to 2000 ms and returns whether it
    // came.
    return testsupport::waitUntil([w] { return w->hasFocus(); }, 2000);
}

QString requestField(const QJsonObject& request, const QString& name) {
    // Form fields are searched before query fields; each is an array of [name, value] pairs and
    // the first match wins. A missing name gives an empty string, the same as an empty value.
    for (const char* part : {"form", "query"})
        for (const QJsonValue& pair : request.value(QLatin1String(part)).toArray())
            if (pair.toArray().at(0).toString() == name)
                return pair.toArray().at(1).toString();
    return QString();
}

QImage grabWindow(QWidget* window) {
    QCoreApplication::processEvents();
    // Converted to ARGB32 so countColour can read each scan line as QRgb values.
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

int countColour(const QImage& img, QColor colour, int tolerance) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // Alpha is ignored; each channel must be within tolerance, e.g. with tolerance 2,
            // (12,18,31) counts for (10,20,30).
            if (qAbs(qRed(p) - colour.red()) <= tolerance &&
                qAbs(qGreen(p) - colour.green()) <= tolerance &&
                qAbs(qBlue(p) - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

ClientRequestLog::ClientRequestLog() {
    // Enabled and emptied on construction, so the counts cover only this object's lifetime; the
    // destructor clears and disables again.
    LogData::setMemoryLogEnabled(true);
    LogData::clearMemoryLog();
}

ClientRequestLog::~ClientRequestLog() {
    LogData::clearMemoryLog();
    LogData::setMemoryLogEnabled(false);
}

namespace {
int countLog(const QString& path, const QStringList& heads) {
    int n = 0;
    for (const LogData& entry : LogData::memoryLog())
        for (const QString& head : heads)
            if (entry.log.startsWith(head) && entry.log.contains(path))
                ++n;
    return n;
}
} // namespace

int ClientRequestLog::sent(const QString& path) const {
    return countLog(path, {QStringLiteral("*** Request ***")});
}

int ClientRequestLog::ended(const QString& path) const {
    // Ended counts replies and transport failures alike, so idle holds once every sent request got
    // either one.
    return countLog(path, {QStringLiteral("*** Response ***"),
                           QStringLiteral("*** ") + TransportFailure::kTypeName});
}

} // namespace pagestest
