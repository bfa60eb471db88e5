/*
 * Makes a throwaway system account for a test and builds commands that run as it. The constructor
 * checks for root and the three tools. It then adds an account named after this process's pid, so
 * test processes running at once get different names, and reads back its uid and gid. Any failing
 * step records a reason in error_ and stops there. The destructor removes the account whenever
 * useradd succeeded, even if a later step failed.
 */
#include "tests/support/OtherAccount.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {
const QString kUserAdd = QStringLiteral("/usr/sbin/useradd");
const QString kUserDel = QStringLiteral("/usr/sbin/userdel");
const QString kSetPriv = QStringLiteral("/usr/bin/setpriv");

// Exit code and output; -1 when it did not run to its end.
std::pair<int, QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // After 30 s the program is killed, and whatever it printed so far is returned with -1.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        return {-1, p.readAll()};
    }
    // A crash returns -1 rather than an exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// Another run may hold the account files' lock for a moment: useradd and
// userdel then say so and are tried again.
std::pair<int, QByteArray> runWhileLockBusy(const QString& program, const QStringList& arguments) {
    std::pair<int, QByteArray> result;
    waitUntil(
        [&] {
            result = run(program, arguments);
            // Retries only while the output says the lock is busy. Once 30 s pass, the last result
            // stands.
            return result.first == 0 || !result.second.contains("try again later");
        },
        30000);
    return result;
}
} // namespace

OtherAccount::OtherAccount() {
    if (::geteuid() != 0) {
        error_ = QStringLiteral("needs root to add a second account");
        return;
    }
    for (const QString& tool : {kUserAdd, kUserDel, kSetPriv}) {
        if (!QFileInfo(tool).isExecutable()) {
            error_ = QStringLiteral("needs ") + tool;
            return;
        }
    }
    name_ = QStringLiteral("tessaro-t%1").arg(QCoreApplication::applicationPid());
    const auto [code, out] =
        runWhileLockBusy(kUserAdd, {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                    QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                                    QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                                    QStringLiteral("--user-group"), name_});
    if (code != 0) {
        error_ = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(out);
        return;
    }
    // Set before the lookup, so the account is still deleted if getpwnam fails.
    made_ = true;
    const passwd* entry = ::getpwnam(name_.toLocal8Bit().constData());
    if (!entry) {
        error_ = QStringLiteral("no passwd entry for ") + name_;
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
}

OtherAccount::~OtherAccount() {
    if (made_)
        runWhileLockBusy(kUserDel, {name_});
}

// The ids are only meaningful when ok(); otherwise uid_ and gid_ remain 0.
QStringList OtherAccount::command(const QString& program, const QStringList& arguments) const {
    return QStringList{kSetPriv,
                       QStringLiteral("--reuid=%1").arg(uid_),
                       QStringLiteral("--regid=%1").arg(gid_),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--no-new-privs"),
                       program} +
           arguments;
}

} // namespace testsupport
