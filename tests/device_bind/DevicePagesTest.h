#pragma once

#include "app/AppComposition.h"
#include "base/ServiceHost.h"
#include "device/HomePage.h"
#include "device/bind/BindPage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "device/discovery/MulticastDnsScan.h"
#include "device/discovery/ScanManager.h"
#include "l10n/S.h"
#include "state/NetworkProvider.h"
#include "tests/account_device/PagesTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The device grid shown with the device hooks installed; the scan runs on a
// port where nothing answers, and answers are handed in by the test.  The
// scanner goes with the case.
class DevicePagesTest : public pagestest::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        if (HasFatalFailure())
            return;
        MulticastDnsScan::Options scan;
        scan.timings = {.restartMs = 200, .windowMs = 300};
        scan.client.port = 45353;
        ServiceHost::current().make<MulticastDnsScan>(scan);
        HomePageHooks::install(composition::deviceHooks({.noDeviceMs = 300}));
        ASSERT_FALSE(signIn().isEmpty());
        shown = showHomePage(QSize(900, 700),
                             {.refreshMs = 60'000, .latencyMs = 60'000, .clickGuardMs = 4'000});
        home = homePage(shown);
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([this] { return home->isStarted(); }));
    }
    void TearDown() override { PagesTest::TearDown(); }

    template <typename T> T* top(UINavigator* nav) const {
        UIRoute* route = nav ? nav->topRoute() : nullptr;
        return route ? qobject_cast<T*>(route->page()) : nullptr;
    }
    template <typename T> T* waitTop(UINavigator* nav) const {
        T* page = nullptr;
        testsupport::waitUntil([&] { return (page = top<T>(nav)) != nullptr; });
        return page;
    }
    UIButton* dialogButton(const char* name) const {
        UIRoute* route = shown.root->topRoute();
        return route && route->page() ? route->page()->findChild<UIButton*>(name) : nullptr;
    }
    static bool listHas(const QString& id) {
        const auto& list = NetworkProvider::provider().deviceList();
        if (!list)
            return false;
        for (const DeviceInfoM& d : *list)
            if (d.id == id)
                return true;
        return false;
    }

    // A field of a request's JSON body, else of its form or query.
    static QString sentField(const QJsonObject& request, const QString& name) {
        const QJsonObject body =
            QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        if (body.contains(name))
            return body.value(name).toVariant().toString();
        return pagestest::requestField(request, name);
    }

    // Presses Tab until `target` has the focus, at most `presses` times.
    static bool tabTo(QWidget* target, int presses = 30) {
        for (int i = 0; i < presses && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : target->window(),
                            Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }
    // The role and name assistive technology reads, in English and Chinese.
    static QStringList reads(QWidget* w) {
        QStringList out;
        for (const char* language : {"zh", "en"}) {
            S::load(QString::fromLatin1(language));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            out << (a ? QString::number(a->role()) + QLatin1Char(' ') + a->text(QAccessible::Name)
                      : QString());
        }
        return out;
    }

    // Where a widget's left edge is in its window.
    static int leftInWindow(const QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).x(); }
    // The labels of the information and tappable rows on `page`, each with
    // its left edge in the window.
    static QList<std::pair<QString, int>> rowLabels(const QWidget* page) {
        QList<std::pair<QString, int>> out;
        QList<const QWidget*> rows;
        for (const QWidget* r : page->findChildren<UIRowItemInfo*>())
            rows << r;
        for (const QWidget* r : page->findChildren<UIRowItem*>())
            rows << r;
        for (const QWidget* r : rows)
            for (const UIText* t : r->findChildren<UIText*>())
                if (t->isVisible() && !t->text().isEmpty())
                    out.append({t->text(), leftInWindow(t)});
        return out;
    }

    HomePage* home = nullptr;
};
