// The installation as a user's system gets it: the tree `cmake --install`
// puts under a scratch root, its desktop entry and metainfo as the desktop's
// own validators read them, and the .deb with its control fields, file list
// and maintainer scripts.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    bool finished = false;
    int code = -1;
    QString out;
    QString err;
};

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

const QString kAppId = QStringLiteral("com.veltrix.Tessaro");
const QString kTunnelService = QStringLiteral("usr/bin/tessaro-tunnel-service");

// Every file an installation holds, under the prefix /usr; nothing else
// (no test program, no simulator).
QSet<QString> expectedFiles() {
    return {QStringLiteral("usr/bin/tessaro"),
            QStringLiteral("usr/bin/tessaro-console"),
            QStringLiteral("usr/bin/tessaro-rpc-host"),
            kTunnelService,
            QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop"),
            QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
            QStringLiteral("usr/share/icons/hicolor/scalable/apps/") + kAppId +
                QStringLiteral(".svg"),
            QStringLiteral("usr/lib/tmpfiles.d/tessaro.conf")};
}

// The value of `key` in the [Desktop Entry] group.
QString desktopValue(const QString& text, const QString& key) {
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(key) +
                                    QStringLiteral("=(.*)$"),
                                QRegularExpression::MultilineOption);
    return re.match(text).captured(1).trimmed();
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::scratchRoot() + QStringLiteral("/destdir");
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
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    QString root;
};

TEST_F(InstallTest, DestdirHoldsTheProgramsAndTheDesktopFiles) {
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    EXPECT_EQ(files, expectedFiles());

    // Only its owner (root) and the console group may run the tunnel service.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(at(kTunnelService)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << std::oct << (st.st_mode & 07777);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("usr/bin/tessaro"))).isExecutable());
    // The icon is the logo the program draws.
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("usr/share/icons/hicolor/scalable/apps/") +
                                       kAppId + QStringLiteral(".svg"))),
              testsupport::readFile(QStringLiteral(TESSARO_LOGO_SVG)));
    EXPECT_TRUE(
        QString::fromUtf8(testsupport::readFile(at("usr/lib/tmpfiles.d/tessaro.conf")))
            .contains(QStringLiteral("d /run/wireguard 0770 root " TESSARO_CONSOLE_GROUP " -")));
}

TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheirValidators) {
    const QString desktop =
        at(QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop"));
    const QString metainfo =
        at(QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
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
    const QStringList exec = desktopValue(text, QStringLiteral("Exec")).split(QLatin1Char(' '));
    ASSERT_FALSE(exec.isEmpty());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("usr/bin/") + exec.first())).isExecutable());
    EXPECT_EQ(desktopValue(text, QStringLiteral("Icon")), kAppId);
    const QString metaText = QString::fromUtf8(testsupport::readFile(metainfo));
    EXPECT_TRUE(metaText.contains(QStringLiteral("<id>") + kAppId + QStringLiteral("</id>")));
    EXPECT_TRUE(metaText.contains(QStringLiteral("<launchable type=\"desktop-id\">") + kAppId +
                                  QStringLiteral(".desktop</launchable>")));
}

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
    EXPECT_EQ(field("Architecture"), arch.out.trimmed());
    EXPECT_FALSE(field("Maintainer").isEmpty());
    EXPECT_FALSE(field("Description").isEmpty());

    const QStringList depends = names(QStringLiteral("Depends"));
    for (const char* needed : {"wireguard-go", "wireguard-tools", "iproute2", "iputils-ping",
                               "fonts-noto-cjk", "qt6-translations-l10n", "libcap2-bin", "passwd"})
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
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("\\bpostinst\\b"))));
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("\\bpostrm\\b"))));
    const QString control = testsupport::scratchRoot() + QStringLiteral("/control");
    QDir(control).removeRecursively();
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb, control}).code, 0);
    for (const QString script : {QStringLiteral("postinst"), QStringLiteral("postrm")}) {
        SCOPED_TRACE(script.toStdString());
        const QString path = control + QLatin1Char('/') + script;
        EXPECT_TRUE(QFileInfo(path).isExecutable());
        EXPECT_EQ(run(QStringLiteral("sh"), {QStringLiteral("-n"), path}).code, 0);
        const QString text = QString::fromUtf8(testsupport::readFile(path));
        EXPECT_FALSE(text.contains(QLatin1Char('@'))) << "a placeholder was left";
        EXPECT_TRUE(text.contains(QStringLiteral("/") + kTunnelService));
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
        ASSERT_GE(cols.size(), 6) << line.toStdString();
        if (cols.at(0).startsWith(QLatin1Char('d')))
            continue;
        const QString path = cols.at(5).mid(2);
        files << path;
        if (path == kTunnelService) {
            serviceMode = cols.at(0);
            serviceOwner = cols.at(1);
        }
    }
    EXPECT_EQ(files, expectedFiles());
    // The console group and the capability are given by the maintainer
    // scripts; until then nobody but root may run it.
    EXPECT_EQ(serviceMode, QStringLiteral("-rwxr-x---"));
    EXPECT_EQ(serviceOwner, QStringLiteral("root/root"));
}

} // namespace

namespace {

// The maintainer scripts of the package, run in a mount namespace whose
// /var/lib and /run are scratch folders, against stand-ins for the system's
// group, override, capability and tmpfiles tools that keep their state in
// files and refuse what the real ones refuse.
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
  --update) ! grep -q " $6\$" "$state/overrides" && echo "$3 $4 $5 $6" >> "$state/overrides" ;;
  --remove) grep -q " $2\$" "$state/overrides" && grep -v " $2\$" "$state/overrides" > "$state/o"; mv "$state/o" "$state/overrides" ;;
  *) exit 2 ;;
  esac ;;
esac
)sh";

class MaintainerScriptsTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a private mount namespace";
        base = testsupport::scratchRoot() + QStringLiteral("/maint");
        QDir(base).removeRecursively();
        for (const char* sub : {"bin", "state", "varlib", "run/wireguard", "control"})
            ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub)));
        const QString tool = base + QStringLiteral("/bin/stand-in");
        ASSERT_TRUE(testsupport::writeFile(tool, kStandIn));
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* name : {"getent", "groupadd", "groupdel", "dpkg-statoverride", "setcap",
                                 "systemd-tmpfiles", "chgrp"})
            ASSERT_TRUE(QFile::link(tool, base + QStringLiteral("/bin/") + QLatin1String(name)));
        for (const char* name : {"calls", "groups", "overrides"})
            ASSERT_TRUE(testsupport::writeFile(state(QLatin1String(name)), {}));
        ASSERT_EQ(run(QStringLiteral("dpkg-deb"),
                      {QStringLiteral("-e"), deb, base + QStringLiteral("/control")})
                      .code,
                  0);
    }
    QString state(const QString& name) const { return base + QStringLiteral("/state/") + name; }
    QStringList calls() {
        const QStringList out = QString::fromUtf8(testsupport::readFile(state("calls")))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        testsupport::writeFile(state("calls"), {});
        return out;
    }
    // Runs a maintainer script with its argument; true when it succeeded.
    bool script(const QString& name, const QString& argument) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   base + QStringLiteral("/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        const Outcome r = run(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mount --bind \"$1\" /var/lib && mount --bind \"$2\" "
                            "/run && shift 2 && exec \"$@\""),
             QStringLiteral("sh"), base + QStringLiteral("/varlib"), base + QStringLiteral("/run"),
             base + QStringLiteral("/control/") + name, argument},
            env);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.code, 0) << name.toStdString() << " " << argument.toStdString() << ": "
                             << r.err.toStdString();
        return r.finished && r.code == 0;
    }

    QString base;
};

const QString kGroup = QStringLiteral(TESSARO_CONSOLE_GROUP);
const QString kService = QStringLiteral("/usr/bin/tessaro-tunnel-service");

TEST_F(MaintainerScriptsTest, InstallMakesGroupOverrideAndCapabilityAndPurgeUndoesThem) {
    ASSERT_TRUE(script("postinst", "configure"));
    EXPECT_EQ(calls(),
              (QStringList{"getent group " + kGroup, "groupadd --system " + kGroup,
                           "dpkg-statoverride --list " + kService,
                           "dpkg-statoverride --update --add root " + kGroup + " 0750 " + kService,
                           "setcap cap_net_admin+ep " + kService,
                           "systemd-tmpfiles --create tessaro.conf"}));
    // An upgrade configures again: the capability is given to the new file,
    // nothing is made twice.
    ASSERT_TRUE(script("postinst", "configure"));
    EXPECT_EQ(calls(),
              (QStringList{"getent group " + kGroup, "dpkg-statoverride --list " + kService,
                           "setcap cap_net_admin+ep " + kService,
                           "systemd-tmpfiles --create tessaro.conf"}));
    ASSERT_TRUE(script("postrm", "remove"));
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/run/wireguard")));

    ASSERT_TRUE(script("postrm", "purge"));
    const QStringList purged = calls();
    EXPECT_TRUE(purged.contains("dpkg-statoverride --remove " + kService));
    EXPECT_TRUE(purged.contains("groupdel " + kGroup));
    EXPECT_TRUE(testsupport::readFile(state("groups")).isEmpty());
    EXPECT_TRUE(testsupport::readFile(state("overrides")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/run/wireguard")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/varlib/tessaro")));
}

TEST_F(MaintainerScriptsTest, PurgeLeavesTheAdministratorsGroupAndOverride) {
    ASSERT_TRUE(testsupport::writeFile(state("groups"), kGroup.toUtf8() + "\n"));
    ASSERT_TRUE(testsupport::writeFile(state("overrides"), "root " + kGroup.toUtf8() + " 0710 " +
                                                               kService.toUtf8() + "\n"));
    ASSERT_TRUE(script("postinst", "configure"));
    const QStringList installed = calls();
    EXPECT_FALSE(installed.join('\n').contains("groupadd"));
    EXPECT_FALSE(installed.join('\n').contains("--add"));
    EXPECT_TRUE(installed.contains("setcap cap_net_admin+ep " + kService));

    ASSERT_TRUE(script("postrm", "purge"));
    const QStringList purged = calls();
    EXPECT_FALSE(purged.join('\n').contains("groupdel"));
    EXPECT_FALSE(purged.join('\n').contains("--remove"));
    EXPECT_EQ(testsupport::readFile(state("groups")), kGroup.toUtf8() + "\n");
}

} // namespace
