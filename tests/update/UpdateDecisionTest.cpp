// What a version file means for the running program, without a display:
// versions compared as numbers part by part, the entries offered, the
// signature a package must carry and what the package manager is given.
#include "update/UpdateDecision.h"

#include "core/Paths.h"
#include "tests/support/TestSupport.h"
#include "tests/update/UpdateSigning.h"
#include "update/UpdateHandover.h"
#include "update/UpdateSignature.h"
#include "update/VersionNumber.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// One history entry, with version and build given as strings in the form evaluate reads.
QJsonObject entry(const QString& version, const QString& build) {
    return QJsonObject{{"version", version}, {"build", build}, {"buildVal", "b" + build}};
}

// Places the history under windows.historyVersion; a file with only a mac section gets no decision
// below.
QJsonObject versionFile(const QJsonArray& history) {
    return QJsonObject{{"windows", QJsonObject{{"historyVersion", history}}}};
}

// Each pair is compared in both directions, and equality must agree with a zero order. Leading
// zeros and trailing zero parts do not count, and surrounding spaces are trimmed. Anything other
// than dotted ASCII decimal parts is refused, including signs, hex, empty parts and full-width
// digits.
TEST(VersionNumberTest, PartsCompareAsNumbersAndAMissingPartIsZero) {
    struct Case {
        const char* a;
        const char* b;
        int order; // sign of a <=> b
    };
    for (const Case& c :
         {Case{"1.1", "1.0.0", 1}, Case{"1.10", "1.9.9", 1}, Case{"1.0", "1.0.0", 0},
          Case{"1", "1.0.0.0", 0}, Case{"2", "1.99.99", 1}, Case{"0.9.99", "1.0.0", -1},
          Case{"1.2.3", "1.2.3", 0}, Case{"1.02", "1.2", 0}, Case{"1.0.1", "1.0.0.9", 1},
          // Longer than any integer type: still a number.
          Case{"1.99999999999999999999", "1.99999999999999999998", 1}, Case{" 1.2 ", "1.2", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = VersionNumber::parse(QLatin1String(c.a));
        const auto b = VersionNumber::parse(QLatin1String(c.b));
        ASSERT_TRUE(a && b);
        EXPECT_EQ((*a <=> *b) > 0, c.order > 0);
        EXPECT_EQ((*a <=> *b) < 0, c.order < 0);
        EXPECT_EQ(*a == *b, c.order == 0);
        EXPECT_EQ((*b <=> *a) > 0, c.order < 0); // and the other way round
    }
    for (const char* junk :
         {"", "v1", "1..2", "1.2.", ".1", "1.2-beta", "1. 2", "1,2", "-1.0", "+1", "1.2.3a",
          "\xef\xbc\x91.\xef\xbc\x92" /* full-width digits */, "0x10"}) {
        SCOPED_TRACE(junk);
        EXPECT_FALSE(VersionNumber::parse(QString::fromUtf8(junk)));
    }
}

// The last entry decides whether there is a decision at all: without a usable version, a numeric
// build, or any entries, evaluate returns nothing. Unusable earlier entries are only skipped. When
// a decision exists, shown lists the offered versions newest first.
TEST(UpdateDecisionTest, NewerVersionOrBuildAndTheEntriesToShow) {
    struct Case {
        const char* name;
        QJsonArray history;
        bool decided;
        bool newRelease;
        QStringList shown; // versions, newest first
    };
    const QList<Case> cases{
        {"same version, newer build",
         {entry("1.2.2", "3"), entry("1.2.3", "12")},
         true,
         true,
         {"1.2.3", "1.2.2"}},
        {"same version written longer, newer build",
         {entry("1.2.3.0", "12")},
         true,
         true,
         {"1.2.3.0"}},
        {"newer version",
         {entry("1.2.2", "1"), entry("1.2.4", "1"), entry("1.2.5", "1")},
         true,
         true,
         {"1.2.5", "1.2.4"}},
        {"same version and build", {entry("1.2.3", "11")}, true, false, {}},
        {"older build of the same version", {entry("1.2.3", "10")}, true, false, {}},
        {"1.10 is above 1.2.3",
         {entry("1.9.9", "1"), entry("1.2.10", "1"), entry("1.10", "1")},
         true,
         true,
         {"1.10", "1.2.10", "1.9.9"}},
        {"1.3 is above 1.2.10, though 13 is below 1210",
         {entry("1.2.10", "1"), entry("1.3", "1")},
         true,
         true,
         {"1.3", "1.2.10"}},
        {"older version with a larger number", {entry("0.9.99", "99")}, true, false, {}},
        {"an entry without a usable version is never newer",
         {entry("beta", "1"), QJsonObject{{"build", "1"}}, entry("1.2.4", "1")},
         true,
         true,
         {"1.2.4"}},
        {"last version not dotted numbers",
         {entry("1.2.4", "1"), entry("1.3-rc1", "1")},
         false,
         false,
         {}},
        {"last version absent", {QJsonObject{{"build", "12"}}}, false, false, {}},
        {"build not a number", {entry("1.2.4", "x")}, false, false, {}},
        {"no entries", {}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs against version 1.2.3 build 11, so build 12 of 1.2.3 is newer while
        // build 10 or 11 is not.
        const auto d =
            UpdateDecision::evaluate(versionFile(c.history), QStringLiteral("1.2.3"), 11);
        ASSERT_EQ(d.has_value(), c.decided);
        if (!d)
            continue;
        EXPECT_EQ(d->newRelease, c.newRelease);
        QStringList shown;
        for (const AppVersionInfo& e : d->entries)
            shown << e.version.value_or(QString());
        EXPECT_EQ(shown.join(", ").toStdString(), c.shown.join(", ").toStdString());
    }
    // Without a windows section there is no decision.
    EXPECT_FALSE(UpdateDecision::evaluate(QJsonObject{{"mac", QJsonObject{}}}, "1.2.3", 11));
    EXPECT_EQ(UpdateDecision::runningBuildNumber(ChannelType::cnrelease), 5);
    EXPECT_EQ(UpdateDecision::runningBuildNumber(ChannelType::release), 11);
}

TEST(UpdateDecisionTest, TheNumbersLoggedAndStoredAreTheDotsRemoved) {
    // Only the decision compares part by part; what is logged and stored
    // stays the version with its dots removed.
    const auto d = UpdateDecision::evaluate(versionFile({entry("1.1", "7")}), "1.0.0", 11);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->newRelease);
    EXPECT_EQ(d->latest, 11);
    // 1.0.0 becomes 100 and 1.1 becomes 11, so by these numbers the older version is larger, yet
    // the decision above still counts 1.1 as newer.
    EXPECT_EQ(d->current, 100);
    EXPECT_EQ(d->latestBuild, 7);
    EXPECT_EQ(VersionNumber::versionToInt("1.2.3"), 123);
    // "v1" gives 0 rather than 1.
    EXPECT_EQ(VersionNumber::versionToInt("v1"), 0);
}

// Directory of the test keys. The update private key makes signatures, and the RSA public key
// serves as a key of the wrong kind.
const QString kKeys = QStringLiteral(TESSARO_SOURCE_DIR "/tools/cloud-sim/keys/");

// verify returns an empty string on success and a message otherwise; each failing case is matched
// by a phrase in that message.
TEST(UpdateSignatureTest, OnlyThePublishersSignatureOfTheseBytesPasses) {
    const QByteArray package(4096, 'p');
    const QByteArray good = signWith(kKeys + "test_update_private.pem", package);
    ASSERT_FALSE(good.isEmpty());
    EXPECT_EQ(UpdateSignature::verify(package, good), QString());
    EXPECT_EQ(UpdateSignature::verify(package, good + "\n"), QString()); // as a file ends
    struct Case {
        const char* name;
        QByteArray data;
        QByteArray signature;
        QByteArray key;
        const char* error;
    };
    // Changing a single byte in the middle of the package is enough to fail verification.
    QByteArray flipped = package;
    flipped[100] = 'q';
    const QByteArray rsaPublic = testsupport::readFile(kKeys + "test_rsa_public.pem");
    // The "too short" case uses 63 bytes, one fewer than the 64 an Ed25519 signature has.
    for (const Case& c :
         {Case{"other bytes", flipped, good, {}, "does not match"},
          Case{"signature of other bytes",
               package,
               signWith(kKeys + "test_update_private.pem", "other"),
               {},
               "does not match"},
          Case{"not Base64", package, "not base64 at all!", {}, "malformed"},
          Case{"too short", package, QByteArray(63, 's').toBase64(), {}, "malformed"},
          Case{"empty", package, {}, {}, "malformed"},
          Case{"a key of another kind", package, good, rsaPublic, "not usable"},
          Case{"not a key", package, good, "-----BEGIN PUBLIC KEY-----\nAA==\n", "not usable"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(UpdateSignature::verify(c.data, c.signature, c.key).contains(c.error))
            << UpdateSignature::verify(c.data, c.signature, c.key).toStdString();
    }
}

// installerPath lies under the app data directory and ends in .deb. The argument list starts with
// the configured apt-get path, installs without prompting, forbids removals, and ends with the
// package path. The defaults are a 2000 ms exit delay and pkexec in /usr/bin.
TEST(UpdateHandoverTest, ThePackageManagerInstallsThisVeryFile) {
    UpdateInstallerPrograms programs;
    programs.aptGet = QStringLiteral("/opt/apt-get");
    const QString path = UpdateHandover::installerPath();
    EXPECT_TRUE(path.startsWith(Paths::appDataDir() + QLatin1Char('/')));
    EXPECT_TRUE(path.endsWith(QLatin1String(".deb")));
    EXPECT_EQ(UpdateHandover::installerArguments(programs, path),
              (QStringList{"/opt/apt-get", "install", "-y", "--no-remove", path}));
    // A relative path would be a package name to apt-get: it is made absolute.
    EXPECT_EQ(UpdateHandover::installerArguments(programs, "Tessaro.deb").last(),
              QFileInfo("Tessaro.deb").absoluteFilePath());
    EXPECT_EQ(UpdateHandoverOptions{}.exitDelayMs, 2000);
    EXPECT_EQ(UpdateHandoverOptions{}.programs.pkexec, QStringLiteral("/usr/bin/pkexec"));
}

} // namespace
