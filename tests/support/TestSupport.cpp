#include "tests/support/TestSupport.h"

#include "core/Paths.h"
#include "core/PathsOptions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace testsupport {

namespace {
// Every root made stays until the process ends: a path taken before a test
// began still points at a folder.
std::vector<std::unique_ptr<QTemporaryDir>>& roots() {
    static std::vector<std::unique_ptr<QTemporaryDir>> list;
    return list;
}

void makeRoot() {
    // Under the temporary folder of the process's start: a test may point
    // TMPDIR into its own root, and paths must stay short (socket names).
    static const QString base = QDir::tempPath();
    roots().push_back(
        std::make_unique<QTemporaryDir>(base + QStringLiteral("/tessaro-test-XXXXXX")));
}
} // namespace

QString scratchRoot() {
    if (roots().empty())
        makeRoot();
    return roots().back()->path();
}

void useScratchRoot(const QString& root) {
    Paths::ensureDir(root + QStringLiteral("/run"));
    Paths::ensureDir(root + QStringLiteral("/tmp"));
    // The helper programs of this build.
    PathsOptions::install(
        {.root = root, .helperProgramDir = QStringLiteral(TESSARO_BINARY_DIR "/bin")});
}

void useHelperPrograms(const QString& dir) {
    PathsOptions paths = PathsOptions::current();
    paths.helperProgramDir = dir;
    PathsOptions::install(std::move(paths));
}

void startFreshScratchRoot() {
    makeRoot();
    useScratchRoot(scratchRoot());
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void waitPastTimersOf(int ms) {
    bool fired = false;
    QTimer marker;
    marker.setTimerType(Qt::PreciseTimer);
    marker.setSingleShot(true);
    QObject::connect(&marker, &QTimer::timeout, [&fired] { fired = true; });
    marker.start(2 * ms);
    // No deadline: the marker always fires; the test's own timeout bounds it.
    while (!fired) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool appearInOrder(const QByteArray& text, const QList<QByteArray>& parts, qsizetype from) {
    for (const QByteArray& part : parts) {
        if (from < 0 || (from = text.indexOf(part, from)) < 0)
            return false;
        from += part.size();
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool writeScript(const QString& path, const QByteArray& body) {
    return writeFile(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

QString binPath(const QString& name) {
    return QStringLiteral(TESSARO_BINARY_DIR "/bin/") + name;
}

namespace {
// Linux names a thread after its QThread's object name, cut to 15 bytes.
int networkThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            ++count;
    }
    return count;
}
} // namespace

bool waitForNetworkThreadsToEnd(int timeoutMs) {
    // Qt's threads are detached: nothing to join, only their end to see.
    QDeadlineTimer deadline(timeoutMs);
    while (const int running = networkThreads()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "%d network thread(s) still running at exit\n", running);
            return false;
        }
        QThread::msleep(1);
    }
    return true;
}

QList<qint64> childrenNamed(qint64 parent, const QByteArray& name) {
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // "pid (comm) state ppid ..."
        const QByteArray stat = readFile(QStringLiteral("/proc/") + entry + "/stat");
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (stat.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest.at(0) != "Z" &&
            rest.at(1).toLongLong() == parent)
            out << pid;
    }
    return out;
}

} // namespace testsupport
