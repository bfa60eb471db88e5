// The size bound: after an append that leaves the file above 31,457,280 bytes,
// the oldest quarter goes, cut where the next line (or character) starts.
#include "core/log/LogUtil.h"
#include "tests/core_log/LogTestUtil.h"

#include <gtest/gtest.h>

using namespace logtest;

namespace {
const QDateTime kTime(QDate(2025, 3, 7), QTime(9, 4, 3, 5));
const QString kTail = QStringLiteral("tail line");

QByteArray tailLine() {
    return LogUtil::formatLine(kTail, LogType::other, kTime, 0);
}

// Exactly n bytes: headLen bytes without a newline (headStart, then 'h'), whole
// units, then 'p' up to n (joining the line that follows).
QByteArray content(qsizetype n, const QByteArray& unit, qsizetype headLen,
                   const QByteArray& headStart = {}) {
    QByteArray head = headStart + QByteArray(headLen - headStart.size(), 'h');
    const qsizetype count = (n - headLen) / unit.size();
    return head + unit.repeated(count) + QByteArray(n - headLen - count * unit.size(), 'p');
}

// Writes the file so that appending the tail line leaves it at `finalSize`;
// gives the bytes as they are right after the append, before any rewrite.
QByteArray prepare(qsizetype finalSize, const QByteArray& unit, qsizetype headLen,
                   const QByteArray& headStart = {}) {
    const QByteArray before =
        content(finalSize - tailLine().size(), unit, headLen, headStart) + tailLine();
    EXPECT_EQ(before.size(), finalSize);
    EXPECT_TRUE(testsupport::writeFile(mainLog(), before.left(before.size() - tailLine().size())));
    return before;
}

QByteArray appendTail() {
    EXPECT_TRUE(LogUtil::writeLog(kTail, LogType::other, kTime, 0));
    return testsupport::readFile(mainLog());
}

bool continuation(char c) {
    return (static_cast<uchar>(c) & 0xC0) == 0x80;
}

// A head length that puts byte size/4 inside a multi-byte character of a unit.
qsizetype headForBrokenQuarter(qsizetype finalSize, const QByteArray& unit) {
    for (qsizetype head = 2; head < 2 + unit.size(); ++head) {
        if (continuation(unit.at((finalSize / 4 - head) % unit.size())))
            return head;
    }
    return -1;
}
} // namespace

TEST(LogRotation, CutIndexTable) {
    const std::pair<QByteArray, qsizetype> table[] = {
        {"", 0},
        {"abc\ndef\nghi\n", 4},
        {"abcd\nef", 5},
        {"a\nbcdefg\n", 2}, // byte size/4 already starts a line
        {"abcdefgh\n", 2},  // the only newline ends the file: character cut
        {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", 3},
        {"x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", 4}, // inside a character: the next one
    };
    for (const auto& [bytes, cut] : table)
        EXPECT_EQ(LogUtil::rotationCutIndex(bytes), cut) << bytes.toStdString();
}

TEST(LogRotation, OneByteOverTheBoundDropsTheOldestQuarterAtALineBoundary) {
    const qsizetype size = LogUtil::kMaxLogFileBytes + 1; // 31,457,281
    const QByteArray unit = "2025-01-01 00:00:00.000 [other] an older line of the log\n";
    const QByteArray before = prepare(size, unit, 5);

    const QByteArray after = appendTail();
    ASSERT_LT(after.size(), before.size());
    const qsizetype cut = before.size() - after.size();
    EXPECT_EQ(after, before.mid(cut));
    EXPECT_EQ(before.at(cut - 1), '\n'); // starts a line
    EXPECT_GE(cut, size / 4);
    EXPECT_LE(cut, size / 4 + unit.size()); // at the first line after the quarter
    EXPECT_TRUE(after.startsWith(unit));
    EXPECT_TRUE(after.endsWith(tailLine()));
    EXPECT_EQ(mode(mainLog()), 0600);
}

TEST(LogRotation, ExactlyAtTheBoundIsLeftAlone) {
    const qsizetype size = LogUtil::kMaxLogFileBytes; // 31,457,280
    const QByteArray before = prepare(size, "a line of the log\n", 3);
    const QByteArray after = appendTail();
    EXPECT_EQ(after.size(), size);
    EXPECT_EQ(after, before);
}

TEST(LogRotation, AQuarterPointInsideAMultiByteCharacterStillRotates) {
    const qsizetype size = LogUtil::kMaxLogFileBytes + 1;
    const QByteArray unit = "日志日志日志日志日志\n"; // 31 bytes
    const qsizetype head = headForBrokenQuarter(size, unit);
    ASSERT_GT(head, 0);
    // Bytes that are not UTF-8 at all must not stop it either.
    const QByteArray before = prepare(size, unit, head, "\xFF\xFE");
    ASSERT_TRUE(continuation(before.at(size / 4)));

    const QByteArray after = appendTail();
    ASSERT_LT(after.size(), before.size());
    const qsizetype cut = before.size() - after.size();
    EXPECT_EQ(after, before.mid(cut));
    EXPECT_EQ(before.at(cut - 1), '\n');
    EXPECT_TRUE(after.startsWith(unit));
    EXPECT_TRUE(validUtf8(after));
}

TEST(LogRotation, WithoutALaterLineBoundaryItCutsAtTheNextCharacter) {
    const qsizetype size = LogUtil::kMaxLogFileBytes + 1;
    const QByteArray unit = "日"; // one huge line
    const qsizetype head = headForBrokenQuarter(size, unit);
    ASSERT_GT(head, 0);
    const QByteArray before = prepare(size, unit, head);
    ASSERT_TRUE(continuation(before.at(size / 4)));

    const QByteArray after = appendTail();
    ASSERT_LT(after.size(), before.size());
    const qsizetype cut = before.size() - after.size();
    EXPECT_EQ(after, before.mid(cut));
    EXPECT_GT(cut, size / 4);
    EXPECT_LT(cut, size / 4 + 3);
    EXPECT_FALSE(continuation(after.at(0)));
    EXPECT_TRUE(validUtf8(after));
    EXPECT_TRUE(after.endsWith(tailLine())); // the new line is kept
}
