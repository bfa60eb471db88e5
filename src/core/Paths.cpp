#include "core/Paths.h"

#include "core/PathsOptions.h"
#include "core/config/BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString root() {
    return PathsOptions::current().root;
}
} // namespace

QString Paths::appDataDir() {
    if (const QString r = root(); !r.isEmpty())
        return r + QStringLiteral("/appdata");
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Paths::dataDir() {
    return appDataDir() + QStringLiteral("/Data");
}

QString Paths::logDir() {
    return appDataDir() + QStringLiteral("/log");
}

QString Paths::preferencesFile() {
    return appDataDir() + QStringLiteral("/preferences.json");
}

QString Paths::runtimeDir() {
    if (const QString r = root(); !r.isEmpty())
        return r + QStringLiteral("/run");
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty())
        return dir;
    // Refused: no XDG_RUNTIME_DIR (su, ssh without logind) and Qt's stand-in
    // is not ours.  The temporary folder is shared with every account, so
    // only a folder of our own in it will do, or else one in our data folder.
    const QString own =
        QDir::tempPath() + QStringLiteral("/tessaro-") + QString::number(::geteuid());
    if (ensurePrivateDir(own))
        return own;
    const QString data = appDataDir() + QStringLiteral("/run");
    ensureDir(data);
    return data;
}

QString Paths::tempDir() {
    if (const QString r = root(); !r.isEmpty())
        return r + QStringLiteral("/tmp");
    // The shared temporary folder is every account's: a name there may be
    // another's first.  The runtime folder is ours alone.
    return runtimeDir();
}

QString Paths::tunnelRingLog() {
    const QString r = root();
    QString base = !r.isEmpty()
                       ? r + QStringLiteral("/generic")
                       : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/KVM/conf/log.bin");
}

QString Paths::consoleWebViewDataDir() {
    return appDataDir() + QStringLiteral("/KVM/WebView2Data");
}

QString Paths::terminalWebViewDataDir() {
    return appDataDir() + QStringLiteral("/KVMTerminal/WebView2Data");
}

bool Paths::ensureDir(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

bool Paths::isPrivateDir(const QString& path) {
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

bool Paths::ensurePrivateDir(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        // The umask may have taken more than group and others.
        if (::chmod(name.constData(), 0700) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    // One that was there is taken as it is, never changed: it may not be ours.
    return isPrivateDir(path);
}

QString Paths::helperProgram(const QString& name) {
    if (const QString dir = PathsOptions::current().helperProgramDir; !dir.isEmpty())
        return dir + QLatin1Char('/') + name;
    return helperProgramOf(QCoreApplication::applicationDirPath(), name);
}

QString Paths::helperProgramOf(const QString& programDir, const QString& name) {
    const QString installed =
        QDir::cleanPath(programDir + QLatin1Char('/') +
                        QLatin1String(BuildConfig::helperDirFromProgram) + QLatin1Char('/') + name);
    if (QFileInfo(installed).isFile())
        return installed;
    return programDir + QLatin1Char('/') + name;
}
