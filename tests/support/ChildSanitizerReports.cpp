#include "tests/support/ChildSanitizerReports.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace testsupport {

#ifdef TESSARO_SANITIZED_TESTS

namespace {
// A sanitizer names each report file after this prefix and the writer's pid.
constexpr char kReportName[] = "report";

std::unique_ptr<QTemporaryDir>& reportDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void routeChildSanitizerReports() {
    // A test process run by another one leaves its reports to the outer one.
    const QList<const char*> variables = {"ASAN_OPTIONS", "UBSAN_OPTIONS"};
    for (const char* variable : variables)
        if (qgetenv(variable).contains("log_path="))
            return;
    reportDir() =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaro-san-XXXXXX"));
    if (!reportDir()->isValid()) {
        std::fprintf(stderr, "no folder for the sanitizer reports of child processes\n");
        reportDir().reset();
        return;
    }
    // This process read its own options at its start: only children see
    // these.  The leak check takes the path from the address check's; a
    // runtime that joins the undefined-behaviour check with them (clang's)
    // reads it from that one's too.
    const QByteArray path = "log_path=" + QFile::encodeName(reportDir()->filePath(kReportName));
    for (const char* variable : variables) {
        QByteArray options = qgetenv(variable);
        if (!options.isEmpty())
            options += ':';
        qputenv(variable, options + path);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

QByteArray takeChildSanitizerReports() {
    if (!reportDir())
        return {};
    QByteArray out;
    const QDir dir(reportDir()->path());
    for (const QString& name :
         dir.entryList({QLatin1String(kReportName) + QStringLiteral(".*")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        out += "--- sanitizer report of a child process (" + QFile::encodeName(name) + ")\n" +
               file.readAll();
        file.remove();
    }
    return out;
}

bool waitForChildrenToEnd(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0)
            continue;
        if (pid < 0 && errno == ECHILD)
            return true;
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "child processes still running at exit\n");
            return false;
        }
        QThread::msleep(2);
    }
}

#else

void routeChildSanitizerReports() {}

QByteArray takeChildSanitizerReports() {
    return {};
}

bool waitForChildrenToEnd(int) {
    return true;
}

#endif

bool printChildSanitizerReports() {
    waitForChildrenToEnd();
    const QByteArray reports = takeChildSanitizerReports();
    if (reports.isEmpty())
        return false;
    std::fwrite(reports.constData(), 1, size_t(reports.size()), stderr);
    std::fflush(stderr);
    return true;
}

} // namespace testsupport
