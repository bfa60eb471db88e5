#pragma once

#include "app/App.h"
#include "tests/support/ShownText.h"
#include "tools/cloud-sim/src/CloudSimulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

class QWidget;

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace shelltest {

// Each case: an in-process cloud simulator on a free port that the client
// points at, the state holders tied to the window as at start-up, and exits
// recorded instead of ending the test process.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every state holder goes; each is made afresh on first use, the window's
    // fades taking no time.
    void freshStateHolders();
    // Signs in at the simulator and stores what a remembered sign-in leaves:
    // token, password and user name; the start-up cache is filled from them.
    void storeSignIn(const QString& name = QStringLiteral("demo"),
                     const QString& password = QStringLiteral("Demo1234!"));
    // Builds the root as start-up does and waits for the window.
    App& startApp();

    // Delays the replies of one path (requests are logged on arrival).
    void delayReplies(const QString& path, int ms);

    QJsonArray requests(const QString& path = QString()) const;
    int countOf(const QString& path) const { return int(requests(path).size()); }
    // The reply of a logged request has gone out.
    bool answered(const QString& path) const;

    // The root navigator's route names.
    QStringList routes() const;
    QWidget* window() const;

    // A real click (press and release through the window) at a widget's
    // centre, or at a point of it.
    void click(QWidget* w);
    void clickAt(QWidget* w, QPoint pos);
    void doubleClick(QWidget* w);

    cloudsim::CloudSimulator sim;
    std::unique_ptr<App> app;
    QList<int> exitCodes;

private:
    QJsonObject control(const QByteArray& method, const QString& path, const QJsonObject& body);
    QNetworkAccessManager nam_;
};

// The first visible widget of type T in the window, or null.
template <typename T> T* visible(QWidget* root) {
    if (!root)
        return nullptr;
    for (T* w : root->findChildren<T*>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// The route holding `page` has finished its entrance (its fade or slide has
// ended), so it takes clicks.
bool hasEntered(QWidget* page);

using testsupport::shownText;

} // namespace shelltest
