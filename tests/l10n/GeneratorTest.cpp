// The build-time generator refuses catalogs that disagree, so a bad translation fails the build.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Directory of the generator's templates, taken from a compile definition.
const QString kDir = QStringLiteral(TESSARO_L10N_DIR);

struct GenRun {
    // Stays -1 when the generator does not finish within the timeout or does not exit normally.
    int exitCode = -1;
    QString errors;
};

// Writes all three inputs to the same gen-in directory, overwriting the previous call's files. It
// then runs the generator with the real header and source templates and the given output
// directory, and returns its exit code and stderr.
GenRun generate(const QByteArray& en, const QByteArray& zh, const QByteArray& unread,
                const QString& outDir) {
    const QString in = testsupport::scratchRoot() + QStringLiteral("/gen-in");
    QDir().mkpath(in);
    testsupport::writeFile(in + "/en.json", en);
    testsupport::writeFile(in + "/zh.json", zh);
    testsupport::writeFile(in + "/unread.txt", unread);
    QProcess process;
    process.start(QStringLiteral(TESSARO_L10N_GEN),
                  {"--en", in + "/en.json", "--zh", in + "/zh.json", "--unread", in + "/unread.txt",
                   "--header-template", kDir + "/S.h.in", "--source-template", kDir + "/S.cpp.in",
                   "--out", outDir});
    GenRun run;
    // On a 30-second timeout the default run, with exit code -1 and empty errors, is returned.
    if (!process.waitForFinished(30000))
        return run;
    // A crash reports -1 rather than the value exitCode() would give.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST(Generator, AcceptsConsistentCatalogsAndWritesOneMemberPerReadKey) {
    const QString out = testsupport::scratchRoot() + QStringLiteral("/gen-ok");
    // base_unused is listed in the unread file, so it must get no accessor. The line starting with
    // # must not be taken as a key, or the unknown-key check would reject it.
    const GenRun run = generate(R"({"base_ok": "OK", "account_tip": "Sent to $$$${email}$$$$",
                                 "base_unused": "x"})",
                                R"({"base_ok": "确定", "account_tip": "已发送到 $$$${email}$$$$"})",
                                "# comment\nbase_unused\n", out);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString header = QString::fromUtf8(testsupport::readFile(out + "/S.h"));
    EXPECT_TRUE(header.contains("QString base_ok() const;"));
    // The {email} placeholder becomes a const QString& parameter with the same name.
    EXPECT_TRUE(header.contains("QString account_tip(const QString& email) const;"));
    EXPECT_FALSE(header.contains("base_unused"));
    const QString data = QString::fromUtf8(testsupport::readFile(out + "/CatalogData.cpp"));
    // Data rows read {key, part1, part2, takesArgument}. The placeholder is dropped and the text
    // is split around it.
    EXPECT_TRUE(data.contains(R"({u"account_tip", u"Sent to $$$$", u"$$$$", true})"));
    EXPECT_TRUE(data.contains(R"({u"base_ok", u"\u786e\u5b9a", u"", false})"));
}

TEST(Generator, RejectsInconsistentCatalogs) {
    struct Row {
        const char* what;
        QByteArray en, zh, unread;
        const char* error;
    };
    // Each bad input must make the generator exit with 1, print the given fragment on stderr and
    // leave no S.h behind.
    const QList<Row> rows{
        {"marker count", R"({"bind_tip": "a $$$$b$$$$"})", R"({"bind_tip": "a b"})", "",
         "bind_tip: 0 \"$$$$\" markers, English has 2"},
        {"odd markers", R"({"bind_tip": "a $$$$b"})", R"({})", "", "odd number"},
        {"placeholder", R"({"bind_tip": "to {email}"})", R"({"bind_tip": "到 {mail}"})", "",
         "argument placeholder differs"},
        {"missing placeholder", R"({"bind_tip": "to {email}"})", R"({"bind_tip": "到"})", "",
         "argument placeholder differs"},
        {"Chinese-only key", R"({})", R"({"bind_extra": "多"})", "",
         "key missing from the English catalog"},
        {"duplicate key", R"({"bind_a": "x", "bind_a": "y"})", R"({})", "", "duplicate key bind_a"},
        {"bad key", R"({"not a key": "x"})", R"({})", "", "not a message key"},
        {"broken JSON", R"({"bind_a": )", R"({})", "", "invalid JSON"},
        {"unknown unread key", R"({"bind_a": "x"})", R"({})", "bind_b\n", "unknown key bind_b"},
        {"two placeholders", R"({"bind_a": "{a} {b}"})", R"({})", "", "more than one"},
    };
    for (const Row& row : rows) {
        // &row - rows.data() is the row's index, which gives each case its own output directory.
        const QString out =
            testsupport::scratchRoot() + "/gen-bad-" + QString::number(&row - rows.data());
        const GenRun run = generate(row.en, row.zh, row.unread, out);
        EXPECT_EQ(run.exitCode, 1) << row.what;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(row.error)))
            << row.what << ": " << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(out + "/S.h")) << row.what;
    }
}
