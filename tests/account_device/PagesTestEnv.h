#pragma once

#include "device/HomePage.h"
#include "tests/cloud/CloudTestEnv.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/overlay/UIOverlayHost.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

namespace pagestest {

// The shown window of a test: overlay host around the root navigator.  For
// the device grid the root's first page holds the device tab's own navigator
// (observer UIRouter::deskDeviceObserver, first route "HomeTab"), as the tab
// shell builds it.
struct PageWindow {
    std::unique_ptr<QWidget> window;
    UIOverlayHost* host = nullptr;
    UINavigator* root = nullptr;
    UINavigator* deviceNav = nullptr;
};

// Each case: the simulator and the cloud client of CloudTest, the data folder,
// instant transitions, long-lived toasts, no window fades, fast latency probes
// and the CloudProvider route hook recorded in `routes`.
class PagesTest : public cloudtest::CloudTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The sign-in page as the root navigator's first page.
    PageWindow showLoginPage(QSize size = QSize(400, 600));
    // A HomePage as the first route of the device tab's navigator.
    PageWindow showHomePage(QSize size = QSize(800, 600), HomePageTimings timings = {});
    HomePage* homePage(const PageWindow& w) const;

    QList<bool> routes; // CloudProviderHooks::routeHook calls
    PageWindow shown;
};

// The cloud client's own request log, kept in memory while this lives:
// requests it sent and requests that ended (a reply or a failure).
class ClientRequestLog {
public:
    ClientRequestLog();
    ~ClientRequestLog();
    ClientRequestLog(const ClientRequestLog&) = delete;
    ClientRequestLog& operator=(const ClientRequestLog&) = delete;

    int sent(const QString& path) const;
    int ended(const QString& path) const;
    // Nothing of that path is under way.
    bool idle(const QString& path) const { return sent(path) == ended(path); }
};

// The text of the toast card shown now, empty when none.
QString toastText();
// Real input through the window.
void click(QWidget* w, QPoint pos = QPoint(-1, -1));
void moveTo(QWidget* w, QPoint pos = QPoint(-1, -1));
// A click as a hand makes it: the press on the middle of `w`, held 120 ms
// while everything it set off runs, then the release at the same place of the
// window, wherever `w` is by then.
void humanClick(QWidget* w);
void typeText(QWidget* focused, const QString& text);
void pressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
void commitText(QWidget* editor, const QString& text);
bool focus(QWidget* w);
// Form fields of a request of the simulator's log ("form", else "query").
QString requestField(const QJsonObject& request, const QString& name);
// The window as drawn.
QImage grabWindow(QWidget* window);
// Pixels of `img` within `tolerance` of `colour`.
int countColour(const QImage& img, QColor colour, int tolerance = 2);

} // namespace pagestest
