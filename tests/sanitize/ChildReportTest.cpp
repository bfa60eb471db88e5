// An address or leak report of a program a test runs reaches the test
// process, even when the test reads that program's stderr itself or the
// program outlives its parent.
#include "tests/support/ChildSanitizerReports.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Fault {
    const char* name;
    const char* report;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class ChildReport : public ::testing::TestWithParam<Fault> {};

QString probe() {
    return testsupport::binPath(QStringLiteral("tessaro_sanitizer_fault_probe"));
}

} // namespace

TEST_P(ChildReport, OfAChildWhoseStderrTheTestReadsIsKept) {
    QProcess child;
    child.start(probe(), {QString::fromLatin1(GetParam().name)});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_NE(child.exitCode(), 0);
    const QByteArray reports = testsupport::takeChildSanitizerReports();
    EXPECT_TRUE(reports.contains(GetParam().report))
        << reports.toStdString() << child.readAllStandardError().toStdString();
    // Taken once: the end of the run does not report it again.
    EXPECT_TRUE(testsupport::takeChildSanitizerReports().isEmpty());
}

TEST_P(ChildReport, OfAnOrphanIsThereOnceTheChildrenHaveEnded) {
    // Started detached: its parent ends at once and it is adopted.
    qint64 pid = 0;
    ASSERT_TRUE(
        QProcess::startDetached(probe(), {QString::fromLatin1(GetParam().name)}, QString(), &pid));
    ASSERT_TRUE(testsupport::waitForChildrenToEnd());
    const QByteArray reports = testsupport::takeChildSanitizerReports();
    EXPECT_TRUE(reports.contains(GetParam().report)) << reports.toStdString();
    EXPECT_TRUE(reports.contains("(report." + QByteArray::number(pid) + ")"))
        << reports.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, ChildReport,
                         ::testing::Values(Fault{"heap-overflow",
                                                 "AddressSanitizer: heap-buffer-overflow"},
                                           Fault{"leak", "LeakSanitizer: detected memory leaks"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });
