// The update check against a test HTTPS host: the version file, the upgrade
// and up-to-date dialogs, and the hand-over of a signed package to the
// package manager (stand-in scripts play pkexec and xdg-open).
#include "app/ShellHooks.h"
#include "core/config/AppEnvConfig.h"
#include "core/config/AppLink.h"
#include "core/config/ChannelType.h"
#include "core/storage/StorageTool.h"
#include "desktop/AppExit.h"
#include "l10n/S.h"
#include "settings/AppVersion.h"
#include "settings/SettingsWidgets.h"
#include "state/AppSettingProvider.h"
#include "tests/settings/SettingsTestEnv.h"
#include "tests/settings/StaticHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VersionHost.h"
#include "tests/update/UpdateSigning.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIText.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <memory>

using testsupport::waitUntil;

namespace {
// Builds one history record; buildVal is "b" plus the build, so entry("1.2.4", "2") gives build
// "2" and buildVal "b2", and description_cn is the same Chinese text for every entry.
QJsonObject entry(const QString& version, const QString& build, const QString& notes = {}) {
    return QJsonObject{{"version", version},
                       {"build", build},
                       {"description", notes},
                       {"description_cn", QStringLiteral("中文说明")},
                       {"buildVal", "b" + build}};
}

// The history goes under a "windows" section; url is added only when non-empty, so files built
// without one lack the key entirely.
QJsonObject versionFile(const QJsonArray& history, const QString& url = {}) {
    QJsonObject section{{"historyVersion", history}};
    if (!url.isEmpty())
        section.insert("url", url);
    return QJsonObject{{"windows", section}};
}

// The private key that signWith uses to produce good package signatures.
const QString kUpdateKey =
    QStringLiteral(TESSARO_SOURCE_DIR "/tools/cloud-sim/keys/test_update_private.pem");

class UpdateCheckTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // start returns 0 when the certificate or key cannot be loaded or listening fails, so no
        // test runs without a host.
        ASSERT_NE(host.start(), 0);
        ASSERT_TRUE(StorageTool::saveChannelTypeIndex(0)); // dev: build 11
        versionPath = QStringLiteral("/app/kvm/") + AppLink::versionFileName(ChannelType::dev);
        // An empty path gives the host's root URL; 1.2.3 is the running version the published
        // history is compared against.
        source = {.versionHost = host.url(QString()), .runningVersion = QStringLiteral("1.2.3")};
        // Recording the code lets tests see that the program would end without ending the test
        // process.
        AppExitHooks::install({.exitProcess = [this](int code) { exits << code; }});
        AppSettingProvider::provider().setHaveNewVerison(false);
        marker = testsupport::scratchRoot() + QStringLiteral("/pkexec-ran");
        revealMarker = testsupport::scratchRoot() + QStringLiteral("/xdg-open-ran");
        // Removing old records and any installed package first makes the existence checks later
        // reflect only this test.
        QFile::remove(marker);
        QFile::remove(revealMarker);
        QFile::remove(UpdateHandover::installerPath());
        programs.pkexec = standIn("pkexec", marker, 0);
        programs.xdgOpen = standIn("xdg-open", revealMarker, 0);
    }
    void TearDown() override { SettingsTest::TearDown(); }
    void serve(const QJsonObject& file) {
        // put inserts into a hash, so serving again replaces the earlier version file at the same
        // path.
        host.put(versionPath, QJsonDocument(file).toJson(), "application/json");
    }
    void check() {
        // checkVersion is started without waiting for it; the wait only proves the request reached
        // the host, so callers wait again for the effects of the reply.
        AppVersion::checkVersion(source);
        ASSERT_TRUE(waitUntil([&] { return host.hits(versionPath) > 0; }));
    }
    // A program that writes its arguments, one a line, and then the size of
    // the file its last argument names, into `record`, and exits with `exitCode`.
    static QString standIn(const QString& name, const QString& record, int exitCode) {
        // The script writes to "$out.tmp" and then moves it into place, so the record file appears
        // only when complete and a test waiting for its existence never reads half of it.
        const QString path = testsupport::scratchRoot() + QLatin1Char('/') + name;
        const QByteArray script =
            "#!/bin/sh\nout='" + record.toUtf8() +
            "'\nfor a; do printf '%s\\n' \"$a\"; last=$a; done > \"$out.tmp\"\n"
            "if [ -f \"$last\" ]; then wc -c < \"$last\" >> \"$out.tmp\"; fi\n"
            "mv \"$out.tmp\" \"$out\"\nexit " +
            QByteArray::number(exitCode) + "\n";
        EXPECT_TRUE(testsupport::writeFile(path, script));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Package bytes of `size`; what they hold does not matter to the hand-over.
    static QByteArray package(int size = 1024) { return QByteArray(size, 'p'); }
    // The package and its .sig are always published under the fixed package path; the version
    // file's url points at `path`, so any other path has nothing registered and answers 404.
    UpgradeDialog*
    offerUpgrade(const QByteArray& package, const QByteArray& signature,
                 const QString& path = QStringLiteral("/pkg/tessaro_1.2.4_amd64.deb")) {
        host.put("/pkg/tessaro_1.2.4_amd64.deb", package);
        host.put("/pkg/tessaro_1.2.4_amd64.deb.sig", signature, "text/plain");
        serve(versionFile({entry("1.2.4", "1", "Faster")}, host.url(path)));
        source.handover.programs = programs;
        check();
        return waitFor<UpgradeDialog>();
    }
    QStringList lines(const QString& path) const {
        return QString::fromUtf8(testsupport::readFile(path)).split('\n', Qt::SkipEmptyParts);
    }
    static std::unique_ptr<cloudsim::CloudSimulator> publishing(const QString& file) {
        return testsupport::publishingVersions(file);
    }
    // Counts the simulator's logged requests whose path matches; each match adds 1 through the
    // bool-to-integer conversion.
    static qsizetype hitsOf(const cloudsim::CloudSimulator& s, const QString& path) {
        qsizetype n = 0;
        for (const QJsonValue& entry : s.requestLog())
            n += entry.toObject().value("path").toString() == path;
        return n;
    }
    // Looks for a visible instance, because a closed dialog may stay in the tree, hidden, until it
    // is deleted.
    template <typename T> bool showing() const {
        for (const T* w : shown.window->findChildren<T*>())
            if (w->isVisible())
                return true;
        return false;
    }
    void closeShown() {
        // Closes the toast first, then each visible up-to-date or upgrade dialog through its close
        // route, waiting until it is gone or hidden, so the next case starts with a clear window.
        UIToast::close();
        for (QWidget* w : shown.window->findChildren<QWidget*>())
            if ((qobject_cast<UpToDateDialog*>(w) || qobject_cast<UpgradeDialog*>(w)) &&
                w->isVisible()) {
                QPointer<QWidget> guard(w);
                settingsui::closeRouteOf(w);
                ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
            }
    }

    StaticHost host;
    UpdateCheckOptions source; // the host above and a running 1.2.3
    // Set in SetUp to the dev channel's file under /app/kvm/; tests on another channel set it
    // themselves.
    QString versionPath;
    QString marker;
    QString revealMarker;
    UpdateInstallerPrograms programs;
    // Each code passed to the exit hook, in call order; empty means nothing asked the program to
    // end.
    QList<int> exits;
};
} // namespace

namespace {
// The last row of the first band of ink in `area` of `img`: for a first line
// without descenders, its baseline.
int firstInkBaseline(const QImage& img, const QRect& area) {
    // Scans rows from the top; a row has ink when any pixel's lightness is below 160. The first
    // blank row after inked rows ends the scan, so rows 10 to 20 inked and row 21 blank gives 20;
    // no ink at all gives -1.
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x)
            ink = img.pixelColor(x, y).lightness() < 160;
        if (ink)
            last = y;
        else if (last >= 0)
            break;
    }
    return last;
}
} // namespace

// A 320-pixel window makes the second note wrap, so the test checks that each number lines up with
// its text's first line, not with the middle of a multi-line text.
TEST(UpdateLogListTest, EachNumberSitsOnItsTextsFirstBaseline) {
    // No descenders, so the ink's bottom is the baseline; the second note
    // wraps.
    const QStringList notes{QStringLiteral("Faster"),
                            QStringLiteral("Faster console start and clearer texts for mail "
                                           "items that are in the list nine times over"),
                            QStringLiteral("Fixes")};
    QWidget window;
    auto* list = new UpdateLogList(notes, &window);
    window.resize(320, 200);
    list->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Grabbed only after the window is exposed, so the image holds rendered pixels.
    const QImage img = window.grab().toImage();
    const QList<UIText*> numbers = list->findChildren<UIText*>(QStringLiteral("UpdateLogNumber"));
    const QList<UIText*> lines = list->findChildren<UIText*>(QStringLiteral("UpdateLogLine"));
    ASSERT_EQ(numbers.size(), notes.size());
    ASSERT_EQ(lines.size(), notes.size());
    EXPECT_GT(lines[1]->height(), lines[0]->height()); // wrapped
    // Maps a child's rectangle into window coordinates, which are the grabbed image's coordinates.
    const auto area = [&window](const QWidget* w) {
        return QRect(w->mapTo(&window, QPoint()), w->size());
    };
    for (int i = 0; i < notes.size(); ++i) {
        const int number = firstInkBaseline(img, area(numbers[i]));
        const int text = firstInkBaseline(img, area(lines[i]));
        ASSERT_GE(number, 0) << i;
        ASSERT_GE(text, 0) << i;
        // A difference of at most one pixel between the two baselines is accepted.
        EXPECT_NEAR(number, text, 1) << "note " << i + 1;
    }
}

TEST_F(UpdateCheckTest, NewerVersionIsOfferedWithItsNotes) {
    // The history also holds 1.2.2, older than the running 1.2.3, so only 1.2.4 decides the offer
    // and its notes.
    serve(versionFile({entry("1.2.2", "1", "Old"), entry("1.2.4", "2", "First line\nSecond line")},
                      host.url("/pkg/tessaro_1.2.4_amd64.deb")));
    check();
    UpgradeDialog* dialog = waitFor<UpgradeDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(AppSettingProvider::provider().haveNewVerison());
    EXPECT_EQ(dialog->latestText(), QStringLiteral("Latest version: 1.2.4 b2"));
    // The newline in the description splits the notes into two lines.
    EXPECT_EQ(dialog->notes()->lines(), (QStringList{"First line", "Second line"}));
}

TEST_F(UpdateCheckTest, FromTheSimulatorOnlyTheNewerReleasesAreOffered) {
    // The bundled cloud simulator as the static host and the program at
    // 1.0.0: versions compare part by part, so 1.1 is offered and 0.9.99 is not.
    source = {.versionHost = sim.baseUrl(), .runningVersion = QStringLiteral("1.0.0")};
    const auto checkAgainst = [&](const QJsonArray& history) {
        // Earlier faults are cleared first so each check gets only the body given for this round.
        control->clearFaults();
        control->fault({{"path", versionPath},
                        {"method", "GET"},
                        {"body", QString::fromUtf8(QJsonDocument(versionFile(history)).toJson())}});
        // Counting requests before the check makes the wait require a new request, not one from
        // the previous round.
        const qsizetype before = requests(versionPath).size();
        AppVersion::checkVersion(source);
        ASSERT_TRUE(waitUntil([&] { return requests(versionPath).size() > before; }));
    };

    checkAgainst({entry("0.9.99", "1"), entry("1.0", "1"), entry("1.0.1", "1"),
                  entry("1.1", "2", "Part by part")});
    UpgradeDialog* dialog = waitFor<UpgradeDialog>();
    ASSERT_NE(dialog, nullptr);
    QStringList offered;
    for (const AppVersionInfo& e : dialog->entries())
        offered << e.version.value_or(QString());
    // Only releases newer than 1.0.0 are offered, newest first: 1.0 equals the running version and
    // 0.9.99 is older.
    EXPECT_EQ(offered, (QStringList{"1.1", "1.0.1"}));
    EXPECT_EQ(dialog->latestText(), QStringLiteral("Latest version: 1.1 b2"));
    EXPECT_EQ(dialog->notes()->lines(), QStringList{"Part by part"});
    EXPECT_TRUE(AppSettingProvider::provider().haveNewVerison());
    // What is stored is still the version with its dots removed.
    EXPECT_EQ(StorageTool::getData("lastVersionShow")->toInt(), 11);
    EXPECT_EQ(StorageTool::getData("lastBuilderNumber")->toInt(), 2);
    QPointer<UpgradeDialog> guard(dialog);
    settingsui::closeRouteOf(dialog);
    ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));

    // 999 is above 100, yet 0.9.99 is older than 1.0.0.
    checkAgainst({entry("1.0.0", "1"), entry("0.9.99", "99")});
    ASSERT_TRUE(waitUntil([] { return !AppSettingProvider::provider().haveNewVerison(); }));
    // The flag is set after the file is read and before a dialog would be.
    for (const UpgradeDialog* d : shown.window->findChildren<UpgradeDialog*>())
        EXPECT_FALSE(d->isVisible());
    // Nothing newer was found, so the value stored by the first round stays.
    EXPECT_EQ(StorageTool::getData("lastVersionShow")->toInt(), 11); // not stored again
}

TEST_F(UpdateCheckTest, SameVersionIsUpToDate) {
    // The flag is raised first so the test proves the up-to-date reply clears it.
    AppSettingProvider::provider().setHaveNewVerison(true);
    serve(versionFile({entry("1.2.3", "11")}));
    check();
    ASSERT_TRUE(waitUntil([] { return !AppSettingProvider::provider().haveNewVerison(); }));
    EXPECT_EQ(find<UpgradeDialog>(), nullptr);

    // Check For Update after that check: the dialog, without a request.
    QCoro::waitFor(AppVersion::checkForUpdate(source));
    // Still one request: checkForUpdate uses the earlier check's result instead of fetching the
    // file again.
    EXPECT_EQ(host.hits(versionPath), 1);
    auto* dialog = waitFor<UpToDateDialog>();
    ASSERT_NE(dialog, nullptr);
    // The expected text is built from the running version and build suffix.
    EXPECT_EQ(dialog->findChild<UIText*>(UpToDateDialog::kVersionName)->text(),
              QStringLiteral(" Current Version:") + AppEnvConfig::version() + QLatin1Char(' ') +
                  AppEnvConfig::buildSuffix());
}

TEST_F(UpdateCheckTest, CheckForUpdateWithoutAVersionFileNeverSaysUpToDate) {
    // The fixture's simulator publishes no version file: 404.
    source.versionHost = sim.baseUrl();
    struct Case {
        const char* name;
        const char* language;
        bool newerFoundBefore; // an earlier check found a newer release
        const char* message;
    };
    for (const Case c : {Case{"start-up check failed", "en", false,
                              "The update check could not be made. Please try again later."},
                         Case{"in Chinese", "zh", false, "无法检查更新，请稍后重试。"},
                         Case{"the file went away after a newer release", "en", true,
                              "The update check could not be made. Please try again later."}}) {
        SCOPED_TRACE(c.name);
        S::load(QString::fromLatin1(c.language));
        // Both flags are set to what the case says an earlier check found, so the test can show a
        // failed check changes neither.
        AppSettingProvider::provider().setVersionChecked(c.newerFoundBefore);
        AppSettingProvider::provider().setHaveNewVerison(c.newerFoundBefore);
        const qsizetype before = hitsOf(sim, versionPath);
        // The check at start fails without a word.
        EXPECT_EQ(QCoro::waitFor(AppVersion::check(source)), UpdateCheckOutcome::failed);
        EXPECT_EQ(pagestest::toastText(), QString());
        EXPECT_EQ(AppSettingProvider::provider().versionChecked(), c.newerFoundBefore);

        QCoro::waitFor(AppVersion::checkForUpdate(source));
        // It asked again, and says it could not tell.
        EXPECT_EQ(hitsOf(sim, versionPath), before + 2);
        EXPECT_EQ(pagestest::toastText().toUtf8(), QByteArray(c.message));
        EXPECT_FALSE(showing<UpToDateDialog>());
        EXPECT_FALSE(showing<UpgradeDialog>());
        EXPECT_EQ(AppSettingProvider::provider().haveNewVerison(), c.newerFoundBefore);
        closeShown();
    }
}

// Three failing hosts: the simulator's 404, and port 1 on loopback, where nothing listens, in
// English and in Chinese.
TEST_F(UpdateCheckTest, TheUpdateIconSaysWhenItsCheckFails) {
    struct Case {
        const char* name;
        const char* language;
        QString host;
        const char* message;
    };
    // The fixture's simulator publishes no version file (404); nothing
    // listens on port 1 (offline).
    for (const Case& c : {Case{"no version file", "en", sim.baseUrl(),
                               "The update check could not be made. Please try again later."},
                          Case{"offline", "en", QStringLiteral("https://127.0.0.1:1"),
                               "The update check could not be made. Please try again later."},
                          Case{"offline, in Chinese", "zh", QStringLiteral("https://127.0.0.1:1"),
                               "无法检查更新，请稍后重试。"}}) {
        SCOPED_TRACE(c.name);
        S::load(QString::fromLatin1(c.language));
        // Raised before each case so the test shows that a failed icon check leaves it set.
        AppSettingProvider::provider().setHaveNewVerison(true);
        source.versionHost = c.host;
        QCoro::waitFor(AppVersion::checkFromUpdateIcon(source));
        EXPECT_EQ(pagestest::toastText().toUtf8(), QByteArray(c.message));
        EXPECT_FALSE(showing<UpToDateDialog>());
        EXPECT_FALSE(showing<UpgradeDialog>());
        EXPECT_TRUE(AppSettingProvider::provider().haveNewVerison());
        closeShown();
    }
    // A check that answers says nothing more than the check at start does.
    serve(versionFile({entry("1.2.3", "11")}));
    source.versionHost = host.url(QString());
    QCoro::waitFor(AppVersion::checkFromUpdateIcon(source));
    EXPECT_EQ(pagestest::toastText(), QString());
    EXPECT_FALSE(AppSettingProvider::provider().haveNewVerison());
    EXPECT_FALSE(showing<UpToDateDialog>());
}

TEST_F(UpdateCheckTest, CheckForUpdateWithThePublishedFileIsUpToDate) {
    // The file `make run` publishes, against this build's own version.
    const std::unique_ptr<cloudsim::CloudSimulator> published =
        publishing(QStringLiteral(TESSARO_BINARY_DIR "/cloud-sim/app_version.json"));
    ASSERT_TRUE(published);
    source = {.versionHost = published->baseUrl()};
    // Each channel has its own version file; the path is read back from the current channel after
    // it is stored.
    for (const int channel : {0, 2, 4}) { // dev, release (build 11), cnrelease (build 5)
        SCOPED_TRACE(channel);
        ASSERT_TRUE(StorageTool::saveChannelTypeIndex(channel));
        const QString path =
            QStringLiteral("/app/kvm/") + AppLink::versionFileName(currentChannelType());
        // Reset per channel so the first checkForUpdate has no earlier result to use.
        AppSettingProvider::provider().setVersionChecked(false);
        AppSettingProvider::provider().setHaveNewVerison(true);

        // No check has read the file yet: Check For Update runs one.
        QCoro::waitFor(AppVersion::checkForUpdate(source));
        // Exactly one request for this channel's file; the second call below must leave the count
        // at 1.
        EXPECT_EQ(hitsOf(*published, path), 1);
        ASSERT_NE(waitFor<UpToDateDialog>(), nullptr);
        EXPECT_EQ(pagestest::toastText(), QString());
        EXPECT_FALSE(showing<UpgradeDialog>());
        EXPECT_FALSE(AppSettingProvider::provider().haveNewVerison());
        EXPECT_TRUE(AppSettingProvider::provider().versionChecked());
        closeShown();

        // Once one has, the dialog comes without a request.
        QCoro::waitFor(AppVersion::checkForUpdate(source));
        EXPECT_EQ(hitsOf(*published, path), 1);
        EXPECT_NE(waitFor<UpToDateDialog>(), nullptr);
        closeShown();
    }
}

TEST_F(UpdateCheckTest, CheckForUpdateOffersANewerRelease) {
    const QString file = testsupport::scratchRoot() + QStringLiteral("/newer_version.json");
    // The url is never fetched here, since no test step starts the upgrade.
    ASSERT_TRUE(testsupport::writeFile(
        file, QJsonDocument(versionFile({entry("1.2.3", "11"), entry("1.2.4", "1", "Newer")},
                                        QStringLiteral("https://127.0.0.1/pkg.deb")))
                  .toJson()));
    const std::unique_ptr<cloudsim::CloudSimulator> published = publishing(file);
    ASSERT_TRUE(published);
    source.versionHost = published->baseUrl(); // running 1.2.3
    // The second round follows a round that found 1.2.4, and it still asks again (one more
    // request) and offers the upgrade.
    for (const char* round : {"no check before", "a newer release found before"}) {
        SCOPED_TRACE(round);
        const qsizetype before = hitsOf(*published, versionPath);
        QCoro::waitFor(AppVersion::checkForUpdate(source));
        EXPECT_EQ(hitsOf(*published, versionPath), before + 1);
        UpgradeDialog* dialog = waitFor<UpgradeDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->latestText(), QStringLiteral("Latest version: 1.2.4 b1"));
        EXPECT_FALSE(showing<UpToDateDialog>());
        EXPECT_EQ(pagestest::toastText(), QString());
        EXPECT_TRUE(AppSettingProvider::provider().haveNewVerison());
        closeShown();
    }
}

TEST_F(UpdateCheckTest, TheFileAndTheBuildNumberComeFromTheChannelOfTheCheck) {
    // Index 2 is the release channel, whose file is app_version.json with build 11.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(2)); // release: build 11
    versionPath = QStringLiteral("/app/kvm/app_version.json");
    // Newer than the China channels' build 5, not than 11.
    serve(versionFile({entry("1.2.3", "6")}));
    AppSettingProvider::provider().setHaveNewVerison(true);
    AppVersion::checkVersion(source);
    // The log view switches to a China channel while the request is out.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    ASSERT_TRUE(waitUntil([&] { return host.hits(versionPath) > 0; }));
    ASSERT_TRUE(waitUntil([] { return !AppSettingProvider::provider().haveNewVerison(); }));
    EXPECT_EQ(find<UpgradeDialog>(), nullptr);
    EXPECT_EQ(host.hits(QStringLiteral("/app/kvm/app_version_cn.json")), 0);
}

TEST_F(UpdateCheckTest, UnverifiedOrMissingPackageIsRefusedAndNothingRuns) {
    struct Case {
        const char* name;
        bool servePackage;
        bool goodSignature;
        const char* error;
    };
    for (const Case c : {Case{"signature of other bytes", true, false, "does not match"},
                         Case{"not a signature", true, true, "malformed"},
                         Case{"package answered 404", false, true, "HTTP status 404"}}) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = package();
        // A well-formed signature over other bytes, so only verification can reject it.
        QByteArray signature = signWith(kUpdateKey, c.goodSignature ? bytes : "other bytes");
        // The malformed case replaces the signature with text that is not base64.
        if (std::string_view(c.error) == "malformed")
            signature = "not base64 at all!";
        UpgradeDialog* dialog =
            offerUpgrade(bytes, signature,
                         c.servePackage ? QStringLiteral("/pkg/tessaro_1.2.4_amd64.deb")
                                        : QStringLiteral("/pkg/missing.deb"));
        ASSERT_NE(dialog, nullptr);
        int progressReports = 0;
        // The connection is removed at the end of each case so the lambda does not outlive this
        // case's counter.
        const QMetaObject::Connection counting =
            QObject::connect(&UpdateProgress::instance(), &UpdateProgress::progress,
                             [&](qint64, qint64) { ++progressReports; });
        pagestest::click(dialog->findChild<QWidget*>(UpgradeDialog::kUpgradeButtonName));
        ASSERT_TRUE(waitUntil([] { return !pagestest::toastText().isEmpty(); }, 10000));
        QObject::disconnect(counting);
        // Only the package's own bytes are progress.
        EXPECT_EQ(progressReports > 0, c.servePackage);
        EXPECT_TRUE(pagestest::toastText().startsWith(
            QStringLiteral("Failure to start the installation program. ")));
        EXPECT_TRUE(pagestest::toastText().contains(QLatin1String(c.error)));
        // Neither an error page nor a refused package shows as progress.
        EXPECT_EQ(dialog->progressText(), QString());
        // Nothing was handed over: pkexec never ran, no package was left at the installer path,
        // and nothing asked the program to end.
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_FALSE(QFile::exists(UpdateHandover::installerPath()));
        EXPECT_TRUE(exits.isEmpty());
        UIToast::close();
        QPointer<UpgradeDialog> guard(dialog);
        settingsui::closeRouteOf(dialog);
        ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
    }
}

TEST_F(UpdateCheckTest, VerifiedPackageGoesToThePackageManagerThenTheProgramEnds) {
    // The exit comes five seconds after the hand-over, leaving time for the checks below before
    // exits fills.
    source.handover.exitDelayMs = 5000;
    QList<qint64> received;
    // shown.window is the connection's context, so the connection ends when the window is
    // destroyed.
    QObject::connect(&UpdateProgress::instance(), &UpdateProgress::progress, shown.window.get(),
                     [&](qint64 r, qint64) { received << r; });
    // A 4 MiB package, large enough for several progress reports.
    const QByteArray bytes = package(4 * 1024 * 1024);
    UpgradeDialog* dialog = offerUpgrade(bytes, signWith(kUpdateKey, bytes));
    ASSERT_NE(dialog, nullptr);
    pagestest::click(dialog->findChild<QWidget*>(UpgradeDialog::kUpgradeButtonName));
    EXPECT_TRUE(UIToast::isLoadingShown());

    ASSERT_TRUE(waitUntil([] { return !pagestest::toastText().isEmpty(); }, 15000));
    EXPECT_EQ(pagestest::toastText(), QStringLiteral("The installation program has started."));
    EXPECT_FALSE(UIToast::isLoadingShown());
    // pkexec ran apt-get on the local file, which was in place by then.
    const QString path = UpdateHandover::installerPath();
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    EXPECT_TRUE(path.endsWith(QLatin1String(".deb")));
    // The record lists pkexec's arguments and then the size of the file named last, so the package
    // was complete at its path when pkexec ran.
    EXPECT_EQ(lines(marker), (QStringList{"/usr/bin/apt-get", "install", "-y", "--no-remove", path,
                                          QString::number(bytes.size())}));
    EXPECT_EQ(testsupport::readFile(path), bytes);
    // 0x0077 covers the group and other permission bits, so none may be set on the package.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0); // nobody else's
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                  QFile::WriteUser | QFile::ExeUser);
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.last(), bytes.size());
    // Progress never goes back, and its last report equals the full package size.
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_EQ(dialog->progressText(), QStringLiteral("100%"));
    // xdg-open runs only when the package manager fails, so its record must be absent here.
    EXPECT_FALSE(QFile::exists(revealMarker));

    // The program ends a little after the package manager was started.
    EXPECT_TRUE(exits.isEmpty());
    // Ten seconds covers the five-second exit delay.
    ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }, 10000));
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(UpdateCheckTest, FailingPackageManagerShowsThePackageFolder) {
    source.handover.exitDelayMs = 5000;
    programs.pkexec = standIn("pkexec", marker, 126); // the user dismissed the password dialog
    const QByteArray bytes = package();
    UpgradeDialog* dialog = offerUpgrade(bytes, signWith(kUpdateKey, bytes));
    ASSERT_NE(dialog, nullptr);
    pagestest::click(dialog->findChild<QWidget*>(UpgradeDialog::kUpgradeButtonName));
    ASSERT_TRUE(waitUntil([] { return !pagestest::toastText().isEmpty(); }, 15000));
    EXPECT_EQ(pagestest::toastText(), QStringLiteral("Failure to start the installation program."));
    EXPECT_TRUE(QFile::exists(marker));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(revealMarker); }));
    // xdg-open gets the package's folder; since that is a directory, the script adds no size line,
    // so the record has that one line only.
    EXPECT_EQ(lines(revealMarker),
              QStringList{QFileInfo(UpdateHandover::installerPath()).absolutePath()});
    // The package stays for the user to install by hand.
    EXPECT_EQ(testsupport::readFile(UpdateHandover::installerPath()), bytes);
    // Ended or not, the package manager had started: the program still ends.
    ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }, 15000));
}

TEST_F(UpdateCheckTest, MissingPackageManagerIsAFailureAndTheProgramStays) {
    source.handover.exitDelayMs = 0;
    // No file exists at this path, so the package manager cannot start.
    programs.pkexec = testsupport::scratchRoot() + QStringLiteral("/no-such-pkexec");
    const QByteArray bytes = package();
    UpgradeDialog* dialog = offerUpgrade(bytes, signWith(kUpdateKey, bytes));
    ASSERT_NE(dialog, nullptr);
    pagestest::click(dialog->findChild<QWidget*>(UpgradeDialog::kUpgradeButtonName));
    ASSERT_TRUE(waitUntil([] { return !pagestest::toastText().isEmpty(); }, 15000));
    EXPECT_TRUE(pagestest::toastText().startsWith(
        QStringLiteral("Failure to start the installation program. ")));
    EXPECT_FALSE(UIToast::isLoadingShown());
    // Nothing started, so nothing ends the program (an armed 0-ms exit would
    // have fired by the end of this turn).
    QCoreApplication::processEvents();
    EXPECT_TRUE(exits.isEmpty());
}
