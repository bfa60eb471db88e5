// The installation as a user's system gets it: the tree `cmake --install`
// puts under a scratch root, its desktop entry and metainfo as the desktop's
// own validators read them, and the .deb with its control fields, file list
// and maintainer scripts, as lintian and readelf see it and as apt installs
// and purges it.
#include "core/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// What run reports. finished is false if the process didn't end within the two-minute wait, so
// callers check it before trusting code. code is the exit code, and out and err are the whole
// streams, decoded as UTF-8.
struct Outcome {
    bool finished = false;
    int code = -1;
    QString out;
    QString err;
};

// Starts program with env (the test process's own by default) and blocks for up to 120 s. Both
// streams are read only after the wait, so they hold everything the process wrote by then.
Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Outcome r;
    r.finished = p.waitForFinished(120000);
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The application id names the desktop entry, the metainfo file and the icon. It must also appear
// as the entry's Icon value and as the id inside the metainfo.
const QString kAppId = QStringLiteral("com.veltrix.Tessaro");
// The helpers live in the libexec folder, not beside the main program.
// TheProgramFindsItsHelpersInstalledAndInTheBuildFolder depends on this layout.
const QString kHelperDir = QStringLiteral("usr/libexec/tessaro");
const QString kTunnelService = kHelperDir + QStringLiteral("/tessaro-tunnel-service");
// The program and its helpers.
const QStringList kPrograms{QStringLiteral("usr/bin/tessaro"),
                            kHelperDir + QStringLiteral("/tessaro-console"),
                            kHelperDir + QStringLiteral("/tessaro-rpc-host"), kTunnelService};
// The socket unit and its template service. The @ fits the socket's Accept=yes, under which
// systemd starts one service instance for each connection.
const QString kSocketUnit = QStringLiteral("usr/lib/systemd/system/tessaro-tunnel.socket");
const QString kServiceUnit = QStringLiteral("usr/lib/systemd/system/tessaro-tunnel@.service");

// Every file an installation holds, under the prefix /usr; nothing else
// (no test program, no simulator).
QSet<QString> expectedFiles() {
    // The four programs come first, then the documentation, man page, lintian overrides, desktop
    // entry, metainfo, icon and the two units. The install tree and the .deb's file list must each
    // equal this set exactly, so any new installed file has to be added here.
    return {kPrograms.at(0),
            kPrograms.at(1),
            kPrograms.at(2),
            kPrograms.at(3),
            QStringLiteral("usr/share/doc/tessaro/copyright"),
            QStringLiteral("usr/share/doc/tessaro/changelog.Debian.gz"),
            QStringLiteral("usr/share/man/man1/tessaro.1.gz"),
            QStringLiteral("usr/share/lintian/overrides/tessaro"),
            QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop"),
            QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
            QStringLiteral("usr/share/icons/hicolor/scalable/apps/") + kAppId +
                QStringLiteral(".svg"),
            kSocketUnit,
            kServiceUnit};
}

// The value of `key` in the [Desktop Entry] group.
QString desktopValue(const QString& text, const QString& key) {
    // MultilineOption lets ^ and $ match at every line. The first line anywhere in the text that
    // begins with the escaped key and = gives the value, trimmed. If there is no such line,
    // captured returns an empty text.
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(key) +
                                    QStringLiteral("=(.*)$"),
                                QRegularExpression::MultilineOption);
    return re.match(text).captured(1).trimmed();
}

// Each test starts from a fresh install. SetUp empties the scratch destdir and runs cmake
// --install of the build tree with prefix /usr and DESTDIR set, so files land under root/usr. A
// failed install stops the test before its body runs.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::scratchRoot() + QStringLiteral("/destdir");
        // Removing the previous tree keeps files left by an earlier run from appearing as
        // unexpected ones.
        QDir(root).removeRecursively();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), root);
        const Outcome r = run(QStringLiteral("cmake"),
                              {QStringLiteral("--install"), QStringLiteral(TESSARO_BINARY_DIR),
                               QStringLiteral("--prefix"), QStringLiteral("/usr")},
                              env);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    // Maps a path relative to the install root, such as usr/bin/x, into the scratch tree.
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    QString root;
};

TEST_F(InstallTest, DestdirHoldsTheProgramsAndTheDesktopFiles) {
    QSet<QString> files;
    // Hidden and System add dotfiles and special files, so nothing escapes the exact comparison.
    // Directories are not listed, matching expectedFiles, which holds files only.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    EXPECT_EQ(files, expectedFiles());

    // The tunnel service gives nobody a privilege: systemd runs it.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(at(kTunnelService)).constData(), &st), 0);
    // 07777 drops the file type bits and keeps the permission and set-id bits, so 0755 rules out
    // setuid, setgid and sticky. On failure the mode is printed in octal.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << std::oct << (st.st_mode & 07777);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("usr/bin/tessaro"))).isExecutable());
    // The icon is the logo the program draws.
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("usr/share/icons/hicolor/scalable/apps/") +
                                       kAppId + QStringLiteral(".svg"))),
              testsupport::readFile(QStringLiteral(TESSARO_LOGO_SVG)));
    // The units run the installed service on a socket of the console group.
    const QString socket = QString::fromUtf8(testsupport::readFile(at(kSocketUnit)));
    // The socket path and group come from build-time macros spliced into the literal. A newline on
    // each side makes the match cover a whole line only.
    EXPECT_TRUE(
        socket.contains(QStringLiteral("\nListenStream=" TESSARO_TUNNEL_SERVICE_SOCKET "\n")))
        << socket.toStdString();
    EXPECT_TRUE(socket.contains(QStringLiteral("\nSocketGroup=" TESSARO_CONSOLE_GROUP "\n")));
    EXPECT_TRUE(socket.contains(QStringLiteral("\nSocketMode=0660\n")));
    EXPECT_TRUE(socket.contains(QStringLiteral("\nAccept=yes\n")));
    const QString service = QString::fromUtf8(testsupport::readFile(at(kServiceUnit)));
    EXPECT_TRUE(
        service.contains(QStringLiteral("\nExecStart=/") + kTunnelService + QLatin1Char('\n')))
        << service.toStdString();
    // The template service may hold only CAP_NET_ADMIN.
    EXPECT_TRUE(service.contains(QStringLiteral("\nCapabilityBoundingSet=CAP_NET_ADMIN\n")));
    // Nothing of ours changes /run/wireguard.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("usr/lib/tmpfiles.d"))));
}

// The value a unit file gives `key` in `section`, read as systemd reads it:
// the last assignment holds and an empty one resets it; nothing when unset.
std::optional<QString> unitSetting(const QString& text, const QString& section,
                                   const QString& key) {
    std::optional<QString> value;
    QString current;
    // Lines are trimmed, and blank lines and lines starting with # or ; are skipped. A bracketed
    // line switches the current section. Only key=value lines in the wanted section count, and
    // each one replaces the value before it. Example: A=1 then A= gives nothing, while A= then A=2
    // gives 2.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The key is compared after trimming the text before =, so a line written as Key = v
        // matches too.
        if (current != section || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        const QString assigned = line.mid(equals + 1).trimmed();
        value = assigned.isEmpty() ? std::nullopt : std::optional<QString>(assigned);
    }
    return value;
}

// No member's burst of connections can put the socket out of service: its
// trigger limit, which fails an Accept=yes socket until it is restarted, is
// off, and a bound on the instances at once stays.
TEST_F(InstallTest, NoBurstOfConnectionsCanFailTheSocket) {
    const QString socket = QString::fromUtf8(testsupport::readFile(at(kSocketUnit)));
    const QString s = QStringLiteral("Socket");
    const auto interval = unitSetting(socket, s, QStringLiteral("TriggerLimitIntervalSec"));
    const auto burst = unitSetting(socket, s, QStringLiteral("TriggerLimitBurst"));
    // Either at 0 turns it off; unset, systemd's default limit holds.
    const QRegularExpression zero(QStringLiteral("^0(us|ms|s|min|h)?$"));
    EXPECT_TRUE((interval && zero.match(*interval).hasMatch()) || (burst && *burst == u"0"))
        << socket.toStdString();
    bool numeric = false;
    // MaxConnections must be set to a number from 16 to 1024. If it is unset, the empty text fails
    // toInt, numeric stays false and the check fails.
    const int most = unitSetting(socket, s, QStringLiteral("MaxConnections"))
                         .value_or(QString())
                         .toInt(&numeric);
    EXPECT_TRUE(numeric && most >= 16 && most <= 1024) << most;
}

// systemd's own check of the installed units, in a scratch root that holds
// them, the system's units they build on and the programs they run.
TEST_F(InstallTest, TheUnitsPassSystemdAnalyzeVerify) {
    const QString analyze = QStringLiteral("/usr/bin/systemd-analyze");
    if (!QFileInfo(analyze).isExecutable())
        GTEST_SKIP() << "needs systemd-analyze (Debian's systemd package)";
    // verify resolves the units and the programs they run under --root, so the root must hold all
    // of them, and nothing else of this machine's configuration.
    const QString verifyRoot = testsupport::scratchRoot() + QStringLiteral("/verify-root");
    QDir(verifyRoot).removeRecursively();
    const QString units = verifyRoot + QStringLiteral("/usr/lib/systemd/system");
    ASSERT_TRUE(QDir().mkpath(units));
    // Copies every system unit into the root so the units ours build on can be found. The result
    // of each copy is not checked.
    for (const QString& unit : QDir(QStringLiteral("/lib/systemd/system")).entryList(QDir::Files))
        QFile::copy(QStringLiteral("/lib/systemd/system/") + unit, units + QLatin1Char('/') + unit);
    for (const QString& ours : {kSocketUnit, kServiceUnit}) {
        // Any system copy with the same name is removed first, because QFile::copy won't overwrite
        // an existing file.
        QFile::remove(verifyRoot + QLatin1Char('/') + ours);
        ASSERT_TRUE(QFile::copy(at(ours), verifyRoot + QLatin1Char('/') + ours));
    }
    // The tunnel service comes from the install tree and mkdir from this system. Each goes to the
    // same path inside the verify root, its folders made first.
    for (const QString& program : {kTunnelService, QStringLiteral("bin/mkdir")}) {
        const QString to = verifyRoot + QLatin1Char('/') + program;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_TRUE(
            QFile::copy(program == kTunnelService ? at(program) : QLatin1Char('/') + program, to));
    }
    const Outcome verify =
        run(analyze, {QStringLiteral("verify"), QStringLiteral("--root=") + verifyRoot,
                      // The manual page comes with the package, not with this machine.
                      QStringLiteral("--man=no"), QStringLiteral("tessaro-tunnel.socket"),
                      QStringLiteral("tessaro-tunnel@.service")});
    ASSERT_TRUE(verify.finished);
    // A nonzero exit means verify found an error; both streams are printed so the message is
    // visible.
    EXPECT_EQ(verify.code, 0) << verify.out.toStdString() << verify.err.toStdString();
    // Every word of them known: a warning is a key systemd would ignore.
    EXPECT_TRUE(verify.err.trimmed().isEmpty()) << verify.err.toStdString();
}

// Paths::helperProgramOf takes the running program's folder and a helper's name. From the
// installed usr/bin it must resolve to the executable libexec copy, and no copy may exist beside
// the program. From the build's bin folder it must resolve to the helper beside it. mid(1) skips
// the main program, which is no helper.
TEST_F(InstallTest, TheProgramFindsItsHelpersInstalledAndInTheBuildFolder) {
    for (const QString& helper : kPrograms.mid(1)) {
        SCOPED_TRACE(helper.toStdString());
        const QString name = QFileInfo(helper).fileName();
        // Installed: in the libexec folder, not beside the program.
        const QString found = Paths::helperProgramOf(at(QStringLiteral("usr/bin")), name);
        EXPECT_EQ(found, at(helper));
        EXPECT_TRUE(QFileInfo(found).isExecutable());
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("usr/bin/")) + name));
        // In the build folder: beside it.
        EXPECT_EQ(Paths::helperProgramOf(QStringLiteral(TESSARO_BINARY_DIR "/bin"), name),
                  QStringLiteral(TESSARO_BINARY_DIR "/bin/") + name);
        EXPECT_TRUE(QFileInfo(QStringLiteral(TESSARO_BINARY_DIR "/bin/") + name).isExecutable());
    }
}

// Groups the files of compile_commands.json by the hardening flags each command carries, in order
// of appearance. There must be exactly one group, so every file shares one set, and that set must
// include the stack protector and the format checks.
TEST(BuildFlagsTest, EveryTranslationUnitHasTheSameHardeningFlags) {
    // All targets alike, as the build writes them down for each file; only the
    // tests' own code is optimised otherwise (its -Og comes last on its line).
    const QJsonDocument commands = QJsonDocument::fromJson(
        testsupport::readFile(QStringLiteral(TESSARO_BINARY_DIR "/compile_commands.json")));
    ASSERT_TRUE(commands.isArray());
    const QRegularExpression wanted(QStringLiteral(
        "(?:^| )(-fstack-protector\\S*|-fno-stack-protector|-[DU]_FORTIFY_SOURCE\\S*|"
        "-Wformat|-Werror=format-security)(?= |$)"));
    // Only whole -O options count, such as -O2 or -Og. The last one on each line is kept below.
    const QRegularExpression optimisation(QStringLiteral("(?:^| )(-O\\S*)(?= |$)"));
    // The code of the installed programs, in the source and the build folder.
    const QRegularExpression installed(
        QStringLiteral("^(?:%1|%2)/(?:src|console|rpc-host|tunnel-service|proto)/")
            .arg(QRegularExpression::escape(QStringLiteral(TESSARO_SOURCE_DIR)),
                 QRegularExpression::escape(QStringLiteral(TESSARO_BINARY_DIR))));
    QMap<QString, QStringList> byFlags;        // flags -> files
    QMap<QString, QStringList> byOptimisation; // "installed|other <last -O>" -> files
    for (const QJsonValue& entry : commands.array()) {
        const QString command = entry.toObject().value(QStringLiteral("command")).toString();
        const QString file = entry.toObject().value("file").toString();
        QStringList flags;
        for (const QRegularExpressionMatch& m : wanted.globalMatch(command))
            flags << m.captured(1);
        // The joined flags form the key, so the same flags in another order would make a second
        // group and fail the test.
        byFlags[flags.join(QLatin1Char(' '))] << file;
        QString last;
        for (const QRegularExpressionMatch& m : optimisation.globalMatch(command))
            last = m.captured(1);
        // As the compiler takes the last -O given, a trailing -Og overrides an earlier -O2. The
        // key notes whether the file belongs to the installed programs.
        byOptimisation[(installed.match(file).hasMatch() ? QStringLiteral("installed ")
                                                         : QStringLiteral("other ")) +
                       last]
            << file;
    }
    ASSERT_FALSE(byFlags.isEmpty());
    // On failure every distinct flag set is printed, separated by |.
    EXPECT_EQ(byFlags.size(), 1)
        << QStringList(byFlags.keys()).join(QLatin1String(" | ")).toStdString();
    const QString flags = byFlags.firstKey();
    for (const char* flag : {"-fstack-protector-strong", "-Wformat", "-Werror=format-security"})
        EXPECT_TRUE(flags.split(QLatin1Char(' ')).contains(QLatin1String(flag))) << flag;
    // The sanitizers must see the plain C library functions.
    EXPECT_EQ(flags.contains(QStringLiteral("-D_FORTIFY_SOURCE=2")), !TESSARO_INSTRUMENTED_BUILD)
        << flags.toStdString();
    // Only a Release build checks the levels. The installed code must include -O2 files, and every
    // key must be one of the three listed. A different level anywhere fails, naming the first file
    // that has it.
    if (QStringLiteral(TESSARO_BUILD_TYPE) == QLatin1String("Release")) {
        // What is installed at Debian's -O2; the rest (tests, simulators) at
        // -O2 or, the tests' own code, -Og: optimised, so still fortified.
        EXPECT_EQ(byOptimisation.value(QStringLiteral("installed -O2")).isEmpty(), false);
        for (auto it = byOptimisation.cbegin(); it != byOptimisation.cend(); ++it)
            EXPECT_TRUE(it.key() == QLatin1String("installed -O2") ||
                        it.key() == QLatin1String("other -O2") ||
                        it.key() == QLatin1String("other -Og"))
                << it.key().toStdString() << ": " << it.value().first().toStdString();
    }
}

TEST(BuildFlagsTest, EveryTranslationUnitHasTheSameWarnings) {
    // The compiler's and Qt's checks on every file alike, and warnings are
    // errors where we develop and test.
    const QJsonDocument commands = QJsonDocument::fromJson(
        testsupport::readFile(QStringLiteral(TESSARO_BINARY_DIR "/compile_commands.json")));
    ASSERT_TRUE(commands.isArray());
    // The pattern takes -Wall, -Wextra, -Werror and -W[no-]missing-field-initializers, plus the
    // two Qt defines. -Werror=format-security is not taken, because the lookahead needs a space or
    // the end right after -Werror.
    const QRegularExpression wanted(
        QStringLiteral("(?:^| )(-W(?:no-)?(?:all|extra|error|missing-field-initializers)|"
                       "-DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT|-DQT_DISABLE_DEPRECATED_\\S*)"
                       "(?= |$)"));
    QMap<QString, QStringList> byFlags; // flags -> files
    for (const QJsonValue& entry : commands.array()) {
        const QString command = entry.toObject().value(QStringLiteral("command")).toString();
        QStringList flags;
        for (const QRegularExpressionMatch& m : wanted.globalMatch(command))
            flags << m.captured(1);
        byFlags[flags.join(QLatin1Char(' '))] << entry.toObject().value("file").toString();
    }
    ASSERT_FALSE(byFlags.isEmpty());
    EXPECT_EQ(byFlags.size(), 1)
        << QStringList(byFlags.keys()).join(QLatin1String(" | ")).toStdString();
    const QStringList flags = byFlags.firstKey().split(QLatin1Char(' '));
    for (const char* flag :
         {"-Wall", "-Wextra", "-Wno-missing-field-initializers",
          "-DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT", "-DQT_DISABLE_DEPRECATED_BEFORE=0x060400"})
        EXPECT_TRUE(flags.contains(QLatin1String(flag))) << flag;
    // -Werror must be present exactly when the build is a development or an instrumented one.
    EXPECT_EQ(flags.contains(QStringLiteral("-Werror")),
              TESSARO_DEVELOPMENT_BUILD || TESSARO_INSTRUMENTED_BUILD)
        << flags.join(QLatin1Char(' ')).toStdString();
}

TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheirValidators) {
    const QString desktop =
        at(QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop"));
    const QString metainfo =
        at(QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
    // desktop-file-validate must exit 0 and leave stdout empty. appstreamcli validates offline
    // (--no-net) and has to exit 0.
    const Outcome entry = run(QStringLiteral("desktop-file-validate"), {desktop});
    ASSERT_TRUE(entry.finished);
    EXPECT_EQ(entry.code, 0) << entry.out.toStdString() << entry.err.toStdString();
    EXPECT_TRUE(entry.out.trimmed().isEmpty()) << entry.out.toStdString(); // no warnings either
    const Outcome meta = run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    ASSERT_TRUE(meta.finished);
    EXPECT_EQ(meta.code, 0) << meta.out.toStdString() << meta.err.toStdString();

    // The pieces find each other: the entry starts the installed program and
    // names the installed icon; the metainfo names the entry.
    const QString text = QString::fromUtf8(testsupport::readFile(desktop));
    // Only the first word of Exec is taken, so any arguments after it don't matter. That word must
    // name an executable under usr/bin in the install tree.
    const QStringList exec = desktopValue(text, QStringLiteral("Exec")).split(QLatin1Char(' '));
    ASSERT_FALSE(exec.isEmpty());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("usr/bin/") + exec.first())).isExecutable());
    EXPECT_EQ(desktopValue(text, QStringLiteral("Icon")), kAppId);
    const QString metaText = QString::fromUtf8(testsupport::readFile(metainfo));
    EXPECT_TRUE(metaText.contains(QStringLiteral("<id>") + kAppId + QStringLiteral("</id>")));
    EXPECT_TRUE(metaText.contains(QStringLiteral("<launchable type=\"desktop-id\">") + kAppId +
                                  QStringLiteral(".desktop</launchable>")));
}

// Finds the single .deb in the package folder. field reads one control field with dpkg-deb -f, and
// names turns a relationship field into bare package names.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList debs =
            QDir(QStringLiteral(TESSARO_DEB_DIR)).entryList({QStringLiteral("*.deb")}, QDir::Files);
        ASSERT_EQ(debs.size(), 1) << "the fixture builds one package";
        deb = QStringLiteral(TESSARO_DEB_DIR "/") + debs.first();
    }
    QString field(const QString& name) const {
        const Outcome r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, name});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
    // Package names of a relationship field, versions dropped.
    QStringList names(const QString& fieldName) const {
        QStringList out;
        // The first word of each comma part is the name: "a (>= 1)" gives a. With alternatives
        // such as "a | b", only the first name is kept.
        for (const QString& part : field(fieldName).split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << part.trimmed().section(QLatin1Char(' '), 0, 0);
        return out;
    }

    QString deb;
};

TEST_F(PackageTest, ControlFieldsNameTheRunTimeNeeds) {
    const Outcome arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    EXPECT_EQ(field("Package"), QStringLiteral("tessaro"));
    EXPECT_EQ(field("Version"), QStringLiteral(TESSARO_PACKAGE_VERSION));
    // Architecture must match what dpkg prints for this machine.
    EXPECT_EQ(field("Architecture"), arch.out.trimmed());
    EXPECT_FALSE(field("Maintainer").isEmpty());
    EXPECT_FALSE(field("Description").isEmpty());

    const QStringList depends = names(QStringLiteral("Depends"));
    for (const char* needed : {"wireguard-go", "wireguard-tools", "iproute2", "nftables",
                               "iputils-ping", "fonts-noto-cjk", "qt6-translations-l10n", "passwd"})
        EXPECT_TRUE(depends.contains(QLatin1String(needed))) << needed;
    // dpkg-shlibdeps found the libraries the programs link.
    for (const char* library : {"libc6", "libqt6core6", "libqt6webenginecore6"})
        EXPECT_TRUE(depends.contains(QLatin1String(library)))
            << library << " in " << depends.join(", ").toStdString();
    const QStringList recommends = names(QStringLiteral("Recommends"));
    EXPECT_TRUE(recommends.contains(QStringLiteral("pkexec")));
    EXPECT_TRUE(recommends.contains(QStringLiteral("xdg-utils")));

    // The maintainer scripts are in the control part, executable and sound.
    const Outcome info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb});
    // dpkg-deb -I lists the control part's files, and each script name must appear in that listing
    // as a whole word.
    for (const char* script : {"postinst", "prerm", "postrm"})
        EXPECT_TRUE(info.out.contains(QRegularExpression(
            QStringLiteral("\\b") + QLatin1String(script) + QStringLiteral("\\b"))))
            << script;
    const QString control = testsupport::scratchRoot() + QStringLiteral("/control");
    QDir(control).removeRecursively();
    // dpkg-deb -e extracts the control part into a scratch folder for the checks that follow.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb, control}).code, 0);
    for (const QString& script :
         {QStringLiteral("postinst"), QStringLiteral("prerm"), QStringLiteral("postrm")}) {
        SCOPED_TRACE(script.toStdString());
        const QString path = control + QLatin1Char('/') + script;
        EXPECT_TRUE(QFileInfo(path).isExecutable());
        // sh -n parses a script without running it, so a syntax error gives a nonzero code.
        EXPECT_EQ(run(QStringLiteral("sh"), {QStringLiteral("-n"), path}).code, 0);
        const QString text = QString::fromUtf8(testsupport::readFile(path));
        // An @ would be a placeholder that was never filled in.
        EXPECT_FALSE(text.contains(QLatin1Char('@'))) << "a placeholder was left";
        EXPECT_TRUE(text.contains(QStringLiteral("socket=tessaro-tunnel.socket\n")));
    }
}

TEST_F(PackageTest, FileListIsTheInstallation) {
    const Outcome list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    QSet<QString> files;
    QString serviceMode;
    QString serviceOwner;
    for (const QString& line : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "-rwxr-x--- root/root 123 2026-01-01 00:00 ./usr/bin/x"
        const QStringList cols = line.simplified().split(QLatin1Char(' '));
        // At least six columns are needed: mode, owner, size, date, time and path.
        ASSERT_GE(cols.size(), 6) << line.toStdString();
        // Directories are skipped, so the set compares with expectedFiles, which lists files only.
        if (cols.at(0).startsWith(QLatin1Char('d')))
            continue;
        // mid(2) drops the leading ./ of each path, giving the same form as expectedFiles.
        const QString path = cols.at(5).mid(2);
        files << path;
        if (path == kTunnelService) {
            serviceMode = cols.at(0);
            serviceOwner = cols.at(1);
        }
    }
    EXPECT_EQ(files, expectedFiles());
    // An ordinary program: systemd runs it, nobody gains anything by it.
    EXPECT_EQ(serviceMode, QStringLiteral("-rwxr-xr-x"));
    EXPECT_EQ(serviceOwner, QStringLiteral("root/root"));
}

TEST_F(PackageTest, ADevelopmentPackageCannotBeTakenForARelease) {
    const QString version = field("Version");
    const QString description = field("Description");
    // release keeps the text before any ~, and then the text before any -: 1.0~dev-1 gives 1.0.
    const QString release = version.section(QLatin1Char('~'), 0, 0).section(QLatin1Char('-'), 0, 0);
    if (TESSARO_DEVELOPMENT_BUILD) {
        // It talks to the local simulator and trusts its CA: its version sorts
        // below the release of the same version, and it says what it is.
        EXPECT_TRUE(version.contains(QStringLiteral("~dev"))) << version.toStdString();
        // dpkg --compare-versions exits 0 when the relation holds. The dev version must sort below
        // release-1, which the ~ in it ensures.
        EXPECT_EQ(
            run(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), version,
                                         QStringLiteral("lt"), release + QStringLiteral("-1")})
                .code,
            0);
        EXPECT_TRUE(description.contains(QStringLiteral("local cloud simulator")))
            << description.toStdString();
    } else {
        EXPECT_FALSE(version.contains(QLatin1Char('~'))) << version.toStdString();
        EXPECT_FALSE(description.contains(QStringLiteral("simulator")));
    }
    // The changelog's newest entry is this very package.
    const QString doc = testsupport::scratchRoot() + QStringLiteral("/unpacked");
    QDir(doc).removeRecursively();
    // Unpacks the data part to reach the packaged changelog. dpkg-parsechangelog -S Version prints
    // the version of its newest entry.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, doc}).code, 0);
    const Outcome changelog = run(
        QStringLiteral("dpkg-parsechangelog"),
        {QStringLiteral("-l"), doc + QStringLiteral("/usr/share/doc/tessaro/changelog.Debian.gz"),
         QStringLiteral("-S"), QStringLiteral("Version")});
    EXPECT_EQ(changelog.out.trimmed(), version) << changelog.err.toStdString();
}

TEST_F(PackageTest, LintianFindsNoErrorAndNoWarningThatIsNotOverridden) {
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps.sh installs it)";
    // One "X: package: tag details" a line; O: for what an override covers.
    const Outcome r = run(QStringLiteral("lintian"),
                          {QStringLiteral("--pedantic"), QStringLiteral("--display-info"),
                           QStringLiteral("--show-overrides"),
                           QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    ASSERT_TRUE(r.finished);
    // 0: nothing at error level; 2: errors, which the report below names.
    EXPECT_TRUE(r.code == 0 || r.code == 2) << r.code << r.err.toStdString();
    QStringList faults;
    QStringList overridden;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // E: and W: lines count as faults, and O: lines are tags that an override covered.
        if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: ")))
            faults << line;
        if (line.startsWith(QLatin1String("O: ")))
            overridden << line;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

    // Every override is used, and says why it is there.
    const QString unpacked = testsupport::scratchRoot() + QStringLiteral("/overrides");
    QDir(unpacked).removeRecursively();
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked}).code, 0);
    const QStringList overrides =
        QString::fromUtf8(testsupport::readFile(
                              unpacked + QStringLiteral("/usr/share/lintian/overrides/tessaro")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int rules = 0;
    // Lines starting with # are comments; every other line is one rule, and it must follow a
    // comment line directly, which gives its reason. A rule on the first line has none. The O:
    // lines must number as many as the rules, so none goes unused.
    for (qsizetype i = 0; i < overrides.size(); ++i) {
        if (overrides.at(i).startsWith(QLatin1Char('#')))
            continue;
        ++rules;
        EXPECT_TRUE(i > 0 && overrides.at(i - 1).startsWith(QLatin1Char('#')))
            << "no reason given for " << overrides.at(i).toStdString();
    }
    EXPECT_EQ(overridden.size(), rules) << overridden.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PackageTest, EveryProgramIsBuiltHardened) {
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
        GTEST_SKIP() << "readelf is not installed (binutils)";
    const QString unpacked = testsupport::scratchRoot() + QStringLiteral("/programs");
    QDir(unpacked).removeRecursively();
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked}).code, 0);
    // Matches __name_chk symbols, the fortified functions. __stack_chk_fail matches as well, and
    // is removed below because it marks the stack protector instead.
    const QRegularExpression fortified(QStringLiteral("\\b__\\w+_chk\\b"));
    for (const QString& program : kPrograms) {
        SCOPED_TRACE(program.toStdString());
        const QString path = unpacked + QLatin1Char('/') + program;
        // -W keeps each entry on one line, so the regular expressions can match from a tag to its
        // values.
        const auto readelf = [&path](const char* option) {
            const Outcome r =
                run(QStringLiteral("readelf"), {QStringLiteral("-W"), QLatin1String(option), path});
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            return r.out;
        };
        const QString header = readelf("--file-header");
        const QString segments = readelf("--program-headers");
        const QString dynamic = readelf("--dynamic");
        const QString symbols = readelf("--dyn-syms");
        // A PIE shows as the DYN file type and the PIE flag in FLAGS_1. Full RELRO needs the
        // GNU_RELRO segment together with BIND_NOW in FLAGS and NOW in FLAGS_1.
        EXPECT_TRUE(header.contains(QStringLiteral("DYN (Position-Independent Executable file)")));
        EXPECT_TRUE(
            dynamic.contains(QRegularExpression(QStringLiteral("\\(FLAGS_1\\).*\\bPIE\\b"))))
            << "PIE";
        EXPECT_TRUE(segments.contains(QStringLiteral("GNU_RELRO"))) << "relro";
        EXPECT_TRUE(
            dynamic.contains(QRegularExpression(QStringLiteral("\\(FLAGS\\).*\\bBIND_NOW\\b"))) &&
            dynamic.contains(QRegularExpression(QStringLiteral("\\(FLAGS_1\\).*\\bNOW\\b"))))
            << "bindnow";
        EXPECT_TRUE(symbols.contains(QStringLiteral("__stack_chk_fail"))) << "stack protector";
        QStringList checked;
        for (const QRegularExpressionMatch& m : fortified.globalMatch(symbols))
            if (m.captured() != QLatin1String("__stack_chk_fail"))
                checked << m.captured();
        // Fortified where the build asks for it; an instrumented or
        // unoptimised build leaves it out, so the sanitizers see the plain
        // functions.
        if (TESSARO_FORTIFIED_BUILD)
            EXPECT_FALSE(checked.isEmpty()) << "fortified functions";
        else
            EXPECT_TRUE(checked.isEmpty()) << "fortified: " << checked.join(' ').toStdString();
    }
}

} // namespace

namespace {

// The maintainer scripts of the package, run in a mount namespace whose
// /var/lib and /run are scratch folders, against stand-ins for the system's
// group, override, systemd and file tools that keep their state in files and
// refuse what the real ones refuse.
constexpr char kStandIn[] = R"sh(#!/bin/sh
state=$(dirname "$0")/../state
echo "$(basename "$0") $*" >> "$state/calls"
case $(basename "$0") in
getent) grep -qx "$2" "$state/groups" ;;
groupadd) eval last=\${$#}; ! grep -qx "$last" "$state/groups" && echo "$last" >> "$state/groups" ;;
groupdel) grep -qx "$1" "$state/groups" && grep -vx "$1" "$state/groups" > "$state/g" ; mv "$state/g" "$state/groups" ;;
dpkg-statoverride)
  case $1 in
  --list) grep -q " $2\$" "$state/overrides" ;;
  --remove) grep -q " $2\$" "$state/overrides" && grep -v " $2\$" "$state/overrides" > "$state/o"; mv "$state/o" "$state/overrides" ;;
  *) exit 2 ;;
  esac ;;
deb-systemd-helper)
  case $1 in
  --quiet) [ "$2" = was-enabled ] && ! grep -qx "$3" "$state/disabled" ;;
  unmask|enable|update-state|mask|purge) [ -n "$2" ] ;;
  *) exit 2 ;;
  esac ;;
stat) [ "$1 $2" = "-c %G" ] && cat "$state/wireguard-group" ;;
esac
)sh";

class MaintainerScriptsTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        // unshare --mount needs root. The package checks of PackageTest::SetUp have already run
        // before the skip.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a private mount namespace";
        base = testsupport::scratchRoot() + QStringLiteral("/maint");
        QDir(base).removeRecursively();
        for (const char* sub : {"bin", "state", "varlib", "run/wireguard", "control"})
            ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub)));
        const QString tool = base + QStringLiteral("/bin/stand-in");
        ASSERT_TRUE(testsupport::writeFile(tool, kStandIn));
        // Every tool name below links to this one script, which picks its behaviour from the name
        // it was called by.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* name :
             {"getent", "groupadd", "groupdel", "dpkg-statoverride", "deb-systemd-helper",
              "deb-systemd-invoke", "systemctl", "stat", "chgrp", "chmod"})
            ASSERT_TRUE(QFile::link(tool, base + QStringLiteral("/bin/") + QLatin1String(name)));
        // Empty state files mean no groups, no overrides and no disabled units, and /run/wireguard
        // starts in the group root.
        for (const char* name : {"calls", "groups", "overrides", "disabled"})
            ASSERT_TRUE(testsupport::writeFile(state(QLatin1String(name)), {}));
        ASSERT_TRUE(testsupport::writeFile(state("wireguard-group"), "root\n"));
        ASSERT_EQ(run(QStringLiteral("dpkg-deb"),
                      {QStringLiteral("-e"), deb, base + QStringLiteral("/control")})
                      .code,
                  0);
    }
    QString state(const QString& name) const { return base + QStringLiteral("/state/") + name; }
    // Returns the calls logged since the last read and empties the log, so each check sees only
    // what the latest script called.
    QStringList calls() {
        const QStringList out = QString::fromUtf8(testsupport::readFile(state("calls")))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        testsupport::writeFile(state("calls"), {});
        return out;
    }
    // The machine as systemd runs it, or not.
    void systemdRuns(bool runs) {
        // The /run/systemd/system folder in the scratch /run marks a machine booted with systemd.
        // Removing /run/systemd makes systemd look absent to the scripts.
        const QString marker = base + QStringLiteral("/run/systemd/system");
        if (runs) {
            ASSERT_TRUE(QDir().mkpath(marker));
        } else {
            QDir(base + QStringLiteral("/run/systemd")).removeRecursively();
        }
    }
    // Runs a maintainer script with its arguments.
    Outcome runScript(const QString& name, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   base + QStringLiteral("/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        // unshare gives the script a private mount namespace. The inline shell bind-mounts the
        // scratch varlib and run over /var/lib and /run, shifts both paths off its arguments and
        // execs the script with its own arguments. The mounts are gone when it exits.
        const Outcome r = run(
            QStringLiteral("unshare"),
            QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"),
                        QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount --bind \"$1\" /var/lib && mount --bind \"$2\" "
                                       "/run && shift 2 && exec \"$@\""),
                        QStringLiteral("sh"), base + QStringLiteral("/varlib"),
                        base + QStringLiteral("/run"), base + QStringLiteral("/control/") + name} +
                arguments,
            env);
        EXPECT_TRUE(r.finished);
        return r;
    }
    // The same; true when it succeeded.
    bool script(const QString& name, const QStringList& arguments) {
        // A nonzero code fails the test without stopping it and prints stderr. The returned
        // success lets callers ASSERT on it.
        const Outcome r = runScript(name, arguments);
        EXPECT_EQ(r.code, 0) << name.toStdString() << " " << arguments.join(' ').toStdString()
                             << ": " << r.err.toStdString();
        return r.finished && r.code == 0;
    }

    QString base;
};

const QString kGroup = QStringLiteral(TESSARO_CONSOLE_GROUP);
const QString kSocket = QStringLiteral("tessaro-tunnel.socket");

TEST_F(MaintainerScriptsTest, InstallMakesTheGroupAndEnablesTheSocketAndPurgeUndoesThem) {
    // A fresh configure without systemd: the group is looked up and then created, and the group of
    // /run/wireguard is read. The socket is unmasked, found not disabled, and enabled; with
    // systemd absent there's no reload and no start.
    ASSERT_TRUE(script("postinst", {"configure"}));
    EXPECT_EQ(calls(),
              (QStringList{"getent group " + kGroup, "groupadd --system " + kGroup,
                           "stat -c %G /run/wireguard", "deb-systemd-helper unmask " + kSocket,
                           "deb-systemd-helper --quiet was-enabled " + kSocket,
                           "deb-systemd-helper enable " + kSocket}));
    // An upgrade, where systemd runs and the administrator disabled the
    // socket: it stays disabled, and the running socket takes the new units.
    ASSERT_TRUE(testsupport::writeFile(state("disabled"), kSocket.toUtf8() + "\n"));
    systemdRuns(true);
    // With an old version given and the socket listed as disabled, was-enabled fails, so only
    // update-state runs before the reload and the restart.
    ASSERT_TRUE(script("postinst", {"configure", "0.9.0-1"}));
    EXPECT_EQ(calls(), (QStringList{"getent group " + kGroup, "stat -c %G /run/wireguard",
                                    "deb-systemd-helper unmask " + kSocket,
                                    "deb-systemd-helper --quiet was-enabled " + kSocket,
                                    "deb-systemd-helper update-state " + kSocket,
                                    "systemctl --system daemon-reload",
                                    "deb-systemd-invoke restart " + kSocket}));

    // Removal stops the socket, then keeps it off; its folder goes.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/run/tessaro")));
    ASSERT_TRUE(script("prerm", {"remove"}));
    EXPECT_EQ(calls(), QStringList{"deb-systemd-invoke stop " + kSocket});
    ASSERT_TRUE(script("postrm", {"remove"}));
    EXPECT_EQ(calls(), (QStringList{"deb-systemd-helper mask " + kSocket,
                                    "systemctl --system daemon-reload"}));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/run/tessaro")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/run/wireguard")));

    systemdRuns(false);
    // A purge with systemd absent: the socket's helper state is purged and unmasked, and the group
    // postinst created is looked up and deleted. The group file ends empty, and the package's
    // folder under /var/lib must be gone.
    ASSERT_TRUE(script("postrm", {"purge"}));
    EXPECT_EQ(calls(), (QStringList{"deb-systemd-helper purge " + kSocket,
                                    "deb-systemd-helper unmask " + kSocket,
                                    "getent group " + kGroup, "groupdel " + kGroup}));
    EXPECT_TRUE(testsupport::readFile(state("groups")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/run/wireguard")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/varlib/tessaro")));
}

TEST_F(MaintainerScriptsTest, AFreshInstallWhereSystemdRunsStartsTheSocket) {
    systemdRuns(true);
    ASSERT_TRUE(script("postinst", {"configure"}));
    const QStringList installed = calls();
    // The last two calls of a fresh install under systemd must reload systemd and then start the
    // socket.
    ASSERT_GE(installed.size(), 2);
    EXPECT_EQ(
        installed.mid(installed.size() - 2),
        (QStringList{"systemctl --system daemon-reload", "deb-systemd-invoke start " + kSocket}));
}

TEST_F(MaintainerScriptsTest, PurgeLeavesTheAdministratorsGroup) {
    // A group that exists before the install is left alone: postinst doesn't add it, and purge
    // doesn't delete it.
    ASSERT_TRUE(testsupport::writeFile(state("groups"), kGroup.toUtf8() + "\n"));
    ASSERT_TRUE(script("postinst", {"configure"}));
    EXPECT_FALSE(calls().join('\n').contains("groupadd"));

    ASSERT_TRUE(script("postrm", {"purge"}));
    EXPECT_FALSE(calls().join('\n').contains("groupdel"));
    EXPECT_EQ(testsupport::readFile(state("groups")), kGroup.toUtf8() + "\n");
}

// An upgrade from the versions that gave the group a capability-holding
// program and wireguard-go's folder: the override goes, the folder is the
// system's again.
TEST_F(MaintainerScriptsTest, AnUpgradeUndoesWhatEarlierVersionsOpenedToTheGroup) {
    const QString old = QStringLiteral("/usr/bin/tessaro-tunnel-service");
    // The state holds the group, a stat override on the service's old /usr/bin path and
    // /run/wireguard owned by the group, plus a statoverride-added marker. configure must then
    // remove the override, give the folder to root with mode 0755 and delete the marker.
    ASSERT_TRUE(testsupport::writeFile(state("groups"), kGroup.toUtf8() + "\n"));
    ASSERT_TRUE(testsupport::writeFile(state("overrides"),
                                       "root " + kGroup.toUtf8() + " 0750 " + old.toUtf8() + "\n"));
    ASSERT_TRUE(testsupport::writeFile(state("wireguard-group"), kGroup.toUtf8() + "\n"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/varlib/tessaro")));
    ASSERT_TRUE(
        testsupport::writeFile(base + QStringLiteral("/varlib/tessaro/statoverride-added"), {}));
    ASSERT_TRUE(script("postinst", {"configure", "1.0.0-1"}));
    const QStringList upgraded = calls();
    EXPECT_TRUE(upgraded.contains("dpkg-statoverride --remove " + old))
        << upgraded.join('\n').toStdString();
    EXPECT_TRUE(upgraded.contains("chgrp root /run/wireguard"));
    EXPECT_TRUE(upgraded.contains("chmod 0755 /run/wireguard"));
    EXPECT_TRUE(testsupport::readFile(state("overrides")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/varlib/tessaro/statoverride-added")));
}

TEST_F(MaintainerScriptsTest, AnUnknownArgumentIsRefusedAndChangesNothing) {
    for (const QString& name :
         {QStringLiteral("postinst"), QStringLiteral("prerm"), QStringLiteral("postrm")}) {
        SCOPED_TRACE(name.toStdString());
        // Each script must exit 1 with this exact message on stderr and call no tool at all.
        const Outcome r = runScript(name, {QStringLiteral("reconfigure-all")});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.trimmed().toStdString(),
                  (name + QStringLiteral(" called with unknown argument `reconfigure-all'"))
                      .toStdString());
        // calls() also empties the log, so the next script starts from nothing.
        EXPECT_TRUE(calls().isEmpty());
    }
    // What dpkg may call them with and they have nothing to do for.
    for (const QString& argument : {QStringLiteral("abort-upgrade"), QStringLiteral("abort-remove"),
                                    QStringLiteral("abort-deconfigure")})
        EXPECT_TRUE(script(QStringLiteral("postinst"), {argument})) << argument.toStdString();
    for (const QString& argument : {QStringLiteral("upgrade"), QStringLiteral("failed-upgrade"),
                                    QStringLiteral("abort-install"),
                                    QStringLiteral("abort-upgrade"), QStringLiteral("disappear")})
        EXPECT_TRUE(script(QStringLiteral("postrm"), {argument})) << argument.toStdString();
    for (const QString& argument : {QStringLiteral("upgrade"), QStringLiteral("deconfigure"),
                                    QStringLiteral("failed-upgrade")})
        EXPECT_TRUE(script(QStringLiteral("prerm"), {argument})) << argument.toStdString();
    // None of the accepted no-op arguments may call any tool.
    EXPECT_TRUE(calls().isEmpty());
}

// The package as apt installs and purges it on this very system, in a private
// mount namespace: the system's root is the lower layer of an overlay whose
// upper layer (a tmpfs) takes every change, and apt runs chrooted into it.
// The upper layer is copied out after the installation and after the purge.
constexpr char kOverlayInstall[] = R"sh(set -e
deb=$1 out=$2 layer=$3
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work" "$layer/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/work" "$layer/root"
for d in proc sys dev; do mount --rbind "/$d" "$layer/root/$d"; done
mount -t tmpfs tmpfs "$layer/root/run"
mount -t tmpfs tmpfs "$layer/root/tmp"
cp "$deb" "$layer/root/tmp/tessaro.deb"
export DEBIAN_FRONTEND=noninteractive
chroot "$layer/root" apt-get install -y -q --no-install-recommends /tmp/tessaro.deb >"$out/install.log" 2>&1
cp -a "$layer/upper" "$out/installed"
(cd "$layer/root/run" && find . -mindepth 1) >"$out/run-installed"
chroot "$layer/root" getent group tessaro >"$out/group-installed" || true
chroot "$layer/root" apt-get purge -y -q tessaro >"$out/purge.log" 2>&1
cp -a "$layer/upper" "$out/purged"
(cd "$layer/root/run" && find . -mindepth 1) >"$out/run-purged"
chroot "$layer/root" getent group tessaro >"$out/group-purged" || true
)sh";

class AptInstallTest : public PackageTest {
protected:
    // Installs and purges the package once for each test. It needs root and the overlay file
    // system, and runs the overlay script under unshare with the .deb, the output folder and a
    // layer mount point. The test then reads the copied upper layers, the /run listings and the
    // getent output from out. On failure both apt logs are printed.
    void SetUp() override {
        PackageTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a private mount namespace and apt";
        // /proc/filesystems lists a supported overlay as a tab-led line.
        if (!testsupport::readFile(QStringLiteral("/proc/filesystems")).contains("\toverlay\n"))
            GTEST_SKIP() << "the kernel has no overlay file system";
        out = testsupport::scratchRoot() + QStringLiteral("/apt");
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/layer")));
        const Outcome r = run(QStringLiteral("unshare"),
                              {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                               QStringLiteral("private"), QStringLiteral("sh"),
                               QStringLiteral("-c"), QString::fromLatin1(kOverlayInstall),
                               QStringLiteral("sh"), deb, out, out + QStringLiteral("/layer")});
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.code, 0) << r.err.toStdString() << read("install.log").constData()
                             << read("purge.log").constData();
    }
    QByteArray read(const QString& name) const {
        return testsupport::readFile(out + QLatin1Char('/') + name);
    }

    QString out;
};

// What the system's own tools keep of every installation and removal: dpkg's
// and apt's records and logs, the backups shadow's tools make of the group
// files, and the caches the desktop's triggers rebuild.
bool systemsOwnRecord(const QString& path) {
    // Paths are relative to the upper layer. \A and \z anchor the whole path. Anything below
    // var/lib/dpkg, var/lib/apt, var/log or var/cache matches, while the group and gshadow
    // backups, the lock file and the two caches must match exactly.
    static const QRegularExpression re(QStringLiteral(
        R"(\A(var/lib/(dpkg|apt)/|var/log/|var/cache/|etc/(group|gshadow)-\z|etc/\.pwd\.lock\z|)"
        R"(usr/share/icons/hicolor/icon-theme\.cache\z|usr/share/applications/mimeinfo\.cache\z))"));
    return re.match(path).hasMatch();
}

TEST_F(AptInstallTest, InstallEnablesTheSocketAndPurgeLeavesTheSystemAsItWas) {
    const QString installed = out + QStringLiteral("/installed/");
    // The helpers are ordinary programs of root's: no set-id bit, no file
    // capability; systemd gives the tunnel service what it may do.
    for (const QString& program : kPrograms) {
        SCOPED_TRACE(program.toStdString());
        const QByteArray path = QFile::encodeName(installed + program);
        // lstat doesn't follow symlinks, so each program must itself be a regular file.
        struct stat st {};
        ASSERT_EQ(::lstat(path.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        // getxattr fails with a negative result when no security.capability attribute exists,
        // which means the file holds no file capability.
        EXPECT_LT(::getxattr(path.constData(), "security.capability", nullptr, 0), 0);
    }
    // The socket is enabled when sockets.target.wants holds a symlink to the unit under /lib.
    EXPECT_EQ(QFile::symLinkTarget(
                  installed + QStringLiteral("etc/systemd/system/sockets.target.wants/") + kSocket),
              QStringLiteral("/lib/systemd/system/") + kSocket);
    // A system group of its own; nothing made in /run (systemd makes the
    // socket's folder when it starts the socket), /run/wireguard above all.
    const QList<QByteArray> group = read("group-installed").trimmed().split(':');
    ASSERT_EQ(group.size(), 4) << read("group-installed").constData();
    EXPECT_EQ(group.at(0), kGroup.toUtf8());
    EXPECT_LT(group.at(2).toInt(), 1000);
    EXPECT_EQ(read("run-installed").toStdString(), "");

    // After the purge: no group, and every change left in the upper layer is
    // the system's own record or a file as it was before.
    EXPECT_EQ(read("group-purged").toStdString(), "");
    EXPECT_EQ(read("run-purged").toStdString(), "");
    const QString purged = out + QStringLiteral("/purged/");
    QStringList left;
    QDirIterator it(purged, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // mid drops the upper-layer prefix, leaving a path relative to /.
        const QString path = it.next().mid(purged.size());
        if (systemsOwnRecord(path))
            continue;
        const QString system = QLatin1Char('/') + path;
        struct stat st {};
        if (::lstat(QFile::encodeName(it.filePath()).constData(), &st) != 0)
            left << path + QStringLiteral(" (unreadable)");
        else if (S_ISCHR(st.st_mode))
            left << path + QStringLiteral(" (removed from the system)");
        else if (S_ISDIR(st.st_mode)) {
            // A directory counts only if it doesn't exist on the real system. Parents copied up
            // for changed files are expected.
            if (!QFileInfo(system).isDir())
                left << path + QLatin1Char('/');
        } else if (!QFileInfo::exists(system) ||
                   testsupport::readFile(it.filePath()) != testsupport::readFile(system))
            left << path;
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
}

} // namespace
