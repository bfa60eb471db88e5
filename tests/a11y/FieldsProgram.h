#pragma once

#include "device/HomePage.h"
#include "device/detail/DeviceInfoPage.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/AtSpiShellTest.h"
#include "tests/support/TestSupport.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace a11ytest {

inline constexpr char kFieldsPage[] = "TESSARO_TEXT_FIELDS_PAGE";
inline constexpr char kFieldsShown[] = "fields shown";

// The program a reader reads from outside, run by the cases of a suite in a
// process of its own (its DISABLED_ShowsItsFields): one that stops answering
// then fails the case instead of holding it.
class FieldsTest : public AtSpiShellTest {
protected:
    // "login": the sign-in page in English, its fields empty; "device-info":
    // Device Info of "Office KVM" in Chinese.  Until the input closes.
    void showFieldsUntilInputCloses() {
        const QString page = qEnvironmentVariable(kFieldsPage);
        if (page.isEmpty())
            GTEST_SKIP() << "the program the cases of this suite read";
        if (page == QLatin1String("login")) {
            AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
            ASSERT_TRUE(startSignedOut());
        } else {
            AppSettingProvider::provider().setLanguage(QStringLiteral("zh"));
            HomePage* grid = gridWithCards(startSignedIn());
            ASSERT_TRUE(grid);
            const DeviceCard* office = card(grid, QStringLiteral("Office KVM"));
            ASSERT_TRUE(office);
            UIRouter::pushTo(
                [id = office->device().id.value_or(QString())] { return new DeviceInfoPage(id); },
                {.context = grid});
            DeviceInfoPage* info = nullptr;
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return (info = shelltest::visible<DeviceInfoPage>(window())); }));
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return info->isLoaded() && !UIToast::isLoadingShown(); }, 15000));
        }
        std::printf("%s\n", kFieldsShown);
        std::fflush(stdout);
        bool closed = false;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char c = 0;
            if (::read(STDIN_FILENO, &c, 1) <= 0) {
                closed = true;
                input.setEnabled(false);
            }
        });
        testsupport::waitUntil([&] { return closed; }, 200000);
    }
};

// This test binary run as the program of `suite`'s DISABLED_ShowsItsFields,
// showing `page`; ended with this.
class FieldsProgram {
public:
    FieldsProgram(const char* suite, const QString& page) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kFieldsPage), page);
        _p.setProcessEnvironment(env);
        _p.setProcessChannelMode(QProcess::MergedChannels);
        // Read as it comes: a full pipe would hold the program.
        QObject::connect(&_p, &QProcess::readyRead, &_p, [this] { _output += _p.readAll(); });
        _p.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=%1.DISABLED_ShowsItsFields")
                      .arg(QString::fromLatin1(suite)),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~FieldsProgram() {
        // One that hangs is ended; the tests below it end with it.
        _p.kill();
        _p.waitForFinished(10000);
    }
    FieldsProgram(const FieldsProgram&) = delete;
    FieldsProgram& operator=(const FieldsProgram&) = delete;

    bool shown() {
        return testsupport::waitUntil(
                   [&] {
                       return _output.contains(kFieldsShown) || _p.state() == QProcess::NotRunning;
                   },
                   120000) &&
               _output.contains(kFieldsShown);
    }
    qint64 pid() const { return _p.processId(); }
    QByteArray output() const { return _output; }

private:
    QProcess _p;
    QByteArray _output;
};

} // namespace a11ytest
