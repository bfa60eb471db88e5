#pragma once

#include "core/Paths.h"
#include "core/device/DesktopInfoSources.h"
#include "core/device/DesktopInfoUtil.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace storagetest {

// Permission bits of a file or folder, -1 when it is missing.
inline int mode(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

inline QString mainLog() {
    return Paths::logDir() + QStringLiteral("/tessaro_app_log.txt");
}

// Collects qDebug/qWarning output while alive.
class MessageCapture {
public:
    MessageCapture() {
        messages().clear();
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QString text() const { return messages().join(QLatin1Char('\n')); }

private:
    static QStringList& messages() {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        messages().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

// Caps the size of files this process writes while alive (root included);
// a write past the cap fails instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (ok_)
            setrlimit(RLIMIT_FSIZE, &saved_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// Fixture files for the device facts, in the scratch folder.
struct MachineFixture {
    QString hostnameFile = testsupport::scratchRoot() + QStringLiteral("/fixture/hostname");
    QString machineIdFile = testsupport::scratchRoot() + QStringLiteral("/fixture/machine-id");

    MachineFixture(const QByteArray& hostname, const QByteArray& machineId) {
        QDir().mkpath(testsupport::scratchRoot() + QStringLiteral("/fixture"));
        testsupport::writeFile(hostnameFile, hostname);
        testsupport::writeFile(machineIdFile, machineId);
        DesktopInfoSources::install({.hostnameFile = hostnameFile, .machineIdFile = machineIdFile});
    }
};

} // namespace storagetest
