/*
 * Tests LogWatcher, which scans a ring-log image of fixed-size slots for handshake lines and
 * reports each through a send, response or retry callback. The fixtures build that image byte by
 * byte or through RingLogWriter. They also pin the watcher's clock so the seven-second age rule
 * gives the same result every run, and record every callback in order. Parse tests feed
 * parseLogContent directly. File tests go through setPath, readNewLogEntries, init, dispose and
 * watchFile to check polling, the seen set and instance reuse.
 */
#include "tunnel/LogWatcher.h"

#include "tests/support/TestSupport.h"
#include "tunnel/RingLogFormat.h"
#include "tunnel/RingLogWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Recorder watchers read this clock unless a test replaces it, and every slot stamp is written
// relative to it, so ages are exact.
constexpr qint64 kNowMs = 1760000000123; // a fixed "now" for the age rule

// A ring-log file built byte by byte.
struct RingFixture {
    QByteArray bytes;

    // All zero except the leading four-byte little-endian magic. A size under 4 has no room for
    // it, so the empty case stays all zero.
    explicit RingFixture(int size = ringlog::kFileSize, quint32 magic = ringlog::kMagic)
        : bytes(size, '\0') {
        if (size >= 4)
            qToLittleEndian<quint32>(magic, bytes.data());
    }
    // Slot index starts at byte 8 + 520 * index: an 8-byte little-endian time in nanoseconds, then
    // up to 512 bytes of text. For index 3 the stamp is at 1568 and the text at 1576. The added
    // 4321 ns is a sub-millisecond remainder that the expected times never show. Shorter text
    // leaves the slot's later bytes as they were.
    RingFixture& slot(int index, qint64 ms, const QByteArray& text) {
        qToLittleEndian<qint64>(ms * 1000000 + 4321, bytes.data() + 8 + 520 * index);
        std::memcpy(bytes.data() + 16 + 520 * index, text.constData(),
                    static_cast<size_t>(std::min<qsizetype>(text.size(), 512)));
        return *this;
    }
};

// tryCount stays -1 for send and response reports, whose callbacks pass no count.
struct Report {
    QString kind;
    QString time;
    QString endpoint;
    int tryCount = -1;
};

// A watcher whose callbacks write into a list.
struct Recorder {
    LogWatcher watcher;
    std::vector<Report> reports;

    // Each callback appends one Report, so reports holds the calls in the order the watcher made
    // them.
    Recorder() {
        watcher.setClock([] { return kNowMs; });
        watcher.setCallbacks(
            [this](const QString& t, const QString& e) {
                reports.push_back({"send", t, e});
            },
            [this](const QString& t, const QString& e) {
                reports.push_back({"response", t, e});
            },
            [this](const QString& t, const QString& e, int n) {
                reports.push_back({"retry", t, e, n});
            });
    }
};

const QByteArray kResponseLine =
    "Receiving handshake response from peer AbCd...WxYz (198.51.100.7:51820)";

} // namespace

TEST(LogWatcherParse, SizeAndMagicDecideWhetherTheFileIsScanned) {
    struct Case {
        const char* name;
        int size;
        quint32 magic;
        size_t reports;
    };
    // One byte short of kFileSize, or a wrong magic, and nothing is read. Bytes past kFileSize are
    // ignored.
    const Case cases[] = {
        {"one byte short", ringlog::kFileSize - 1, ringlog::kMagic, 0},
        {"exact size", ringlog::kFileSize, ringlog::kMagic, 1},
        {"bytes beyond are ignored", ringlog::kFileSize + 100, ringlog::kMagic, 1},
        {"wrong magic", ringlog::kFileSize, 0xBEBAAD0B, 0},
        {"empty", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Recorder r;
        RingFixture fixture(c.size, c.magic);
        // Only buffers of at least kFileSize get a line. In the wrong-magic case a line is
        // present, so its zero reports come from the magic alone.
        if (c.size >= ringlog::kFileSize)
            fixture.slot(3, kNowMs - 1000, kResponseLine);
        r.watcher.parseLogContent(fixture.bytes);
        EXPECT_EQ(r.reports.size(), c.reports) << c.name;
    }
}

TEST(LogWatcherParse, EachPhraseReachesItsCallback) {
    struct Case {
        QByteArray text;
        QString kind; // empty: nothing reported
        QString endpoint;
        int tryCount;
    };
    // The endpoint is the text in parentheses. A retry line without parentheses gives an empty
    // endpoint, and without "(try N)" the count is 0.
    const Case cases[] = {
        {"Sending handshake initiation to peer AbCd...WxYz (198.51.100.7:51820)", "send",
         "198.51.100.7:51820", -1},
        {kResponseLine, "response", "198.51.100.7:51820", -1},
        // A received initiation counts as a response.
        {"Receiving handshake initiation from peer AbCd...WxYz (10.10.0.9:3)", "response",
         "10.10.0.9:3", -1},
        {"Handshake for peer AbCd...WxYz (203.0.113.5:51852) did not complete after 5 seconds, "
         "retrying (try 2)",
         "retry", "203.0.113.5:51852", 2},
        {"Handshake for peer without parentheses, no count", "retry", "", 0},
        {"sending handshake initiation to peer (1.2.3.4:5)", "", "", -1}, // case matters
        {"Tunnel tessaroWg up", "", "", -1},
    };
    for (const Case& c : cases) {
        Recorder r;
        RingFixture fixture;
        fixture.slot(0, kNowMs - 2000, c.text);
        r.watcher.parseLogContent(fixture.bytes);
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(r.reports.empty()) << c.text.constData();
            continue;
        }
        ASSERT_EQ(r.reports.size(), 1u) << c.text.constData();
        EXPECT_EQ(r.reports[0].kind, c.kind) << c.text.constData();
        EXPECT_EQ(r.reports[0].endpoint, c.endpoint) << c.text.constData();
        EXPECT_EQ(r.reports[0].tryCount, c.tryCount) << c.text.constData();
        // The report time is the slot stamp in milliseconds passed through formatTime, with the
        // nanosecond remainder dropped.
        EXPECT_EQ(r.reports[0].time, LogWatcher::formatTime(kNowMs - 2000));
    }
}

TEST(LogWatcherParse, TimeTextIsLocalDateTimeWithMilliseconds) {
    // Built in local time so the expected text holds in any time zone. The 7 ms show zero-padded
    // as .007.
    const QDateTime local(QDate(2024, 3, 7), QTime(9, 5, 2, 7), Qt::LocalTime);
    EXPECT_EQ(LogWatcher::formatTime(local.toMSecsSinceEpoch()), "2024-03-07 09:05:02.007");
}

TEST(LogWatcherParse, LinesSevenSecondsOldOrOlderAreNeverReported) {
    struct Case {
        qint64 ageMs;
        bool reported;
    };
    // The cutoff is at 7000 ms: 6999 ms old is reported, 7000 is not. A stamp 3 s in the future
    // (-3000) counts as young.
    const Case cases[] = {{0, true},     {6999, true},   {7000, false},
                          {7500, false}, {60000, false}, {-3000, true}};
    for (const Case& c : cases) {
        Recorder r;
        RingFixture fixture;
        fixture.slot(7, kNowMs - c.ageMs, kResponseLine);
        r.watcher.parseLogContent(fixture.bytes);
        EXPECT_EQ(!r.reports.empty(), c.reported) << "age " << c.ageMs;
    }
}

TEST(LogWatcherParse, TwoLinesInOneMillisecondReportOnlyTheHigherSlot) {
    Recorder r;
    RingFixture fixture;
    // Both slots carry the same millisecond stamp, yet only slot 20's line is reported and
    // returned.
    fixture.slot(10, kNowMs - 500, "Receiving handshake response from peer A (10.0.0.10:1)");
    fixture.slot(20, kNowMs - 500, "Receiving handshake response from peer B (10.0.0.20:2)");
    const QString matched = r.watcher.parseLogContent(fixture.bytes);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].endpoint, "10.0.0.20:2");
    EXPECT_EQ(matched, LogWatcher::formatTime(kNowMs - 500) +
                           ": Receiving handshake response from peer B (10.0.0.20:2)");
}

TEST(LogWatcherParse, ReportedLinesAreNotReportedAgainButUnmatchedOnesAreLookedAtAgain) {
    Recorder r;
    RingFixture fixture;
    fixture.slot(1, kNowMs - 300, kResponseLine);
    fixture.slot(2, kNowMs - 200, "some other line");
    r.watcher.parseLogContent(fixture.bytes);
    // Parsing the same bytes again reports nothing new. Only the reported line enters the seen
    // set; slot 2's unmatched text is not kept.
    r.watcher.parseLogContent(fixture.bytes);
    EXPECT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.watcher.seenEntries().size(), 1);

    // The same slot rewritten with a handshake line within the 7 s is reported.
    fixture.slot(2, kNowMs - 200, "Sending handshake initiation to peer X (10.1.1.1:9)");
    // Same slot and same stamp as before, but the unmatched line left no seen entry, so the new
    // handshake text is reported.
    r.watcher.parseLogContent(fixture.bytes);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[1].kind, "send");
}

TEST(LogWatcherParse, MatchedLinesComeFromTheHighestSlotDown) {
    Recorder r;
    RingFixture fixture;
    fixture.slot(0, kNowMs - 100, "Sending handshake initiation to peer X (10.0.0.1:1)");
    fixture.slot(49, kNowMs - 200, "Receiving handshake response from peer X (10.0.0.1:1)");
    fixture.slot(30, kNowMs - 150, "Handshake for peer X (10.0.0.1:1) retrying (try 3)");
    // Returned lines run from slot 49 down to slot 0 regardless of stamps. Slot 49's line is the
    // oldest of the three yet comes first.
    const QStringList lines = r.watcher.parseLogContent(fixture.bytes).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("Receiving handshake response from peer X (10.0.0.1:1)"));
    EXPECT_TRUE(lines[1].endsWith("retrying (try 3)"));
    EXPECT_TRUE(lines[2].endsWith("Sending handshake initiation to peer X (10.0.0.1:1)"));
}

TEST(LogWatcherParse, OnePollsLinesAreReportedInTheOrderTheyHappened) {
    // A handshake in slots 5 and 6, and a ring that has wrapped: slot 49 is
    // older than slot 0.
    Recorder r;
    RingFixture fixture;
    fixture.slot(5, kNowMs - 400, "Sending handshake initiation to peer X (10.0.0.1:1)");
    fixture.slot(6, kNowMs - 350, "Receiving handshake response from peer X (10.0.0.1:1)");
    fixture.slot(49, kNowMs - 200, "Sending handshake initiation to peer Y (10.0.0.2:2)");
    fixture.slot(0, kNowMs - 100, "Receiving handshake initiation from peer Y (10.0.0.2:2)");
    // Callbacks follow the stamps instead: slots 5, 6, 49 and 0 at -400, -350, -200 and -100 ms,
    // an order that is neither ascending nor descending by slot.
    r.watcher.parseLogContent(fixture.bytes);
    std::vector<std::pair<QString, QString>> order;
    for (const Report& report : r.reports)
        order.emplace_back(report.kind, report.time);
    const std::vector<std::pair<QString, QString>> expected{
        {"send", LogWatcher::formatTime(kNowMs - 400)},
        {"response", LogWatcher::formatTime(kNowMs - 350)},
        {"send", LogWatcher::formatTime(kNowMs - 200)},
        {"response", LogWatcher::formatTime(kNowMs - 100)}};
    EXPECT_EQ(order, expected);
}

TEST(LogWatcherParse, TextStopsAtTheFirstZeroOrAfter512Bytes) {
    Recorder r;
    RingFixture fixture;
    // 512 bytes without a zero: the next slot's time must not leak into it.
    QByteArray full(512, 'x');
    // The response line overwrites the head of 512 'x' bytes, so the slot's text fills all 512
    // bytes with no terminating zero.
    full.replace(0, kResponseLine.size(), kResponseLine);
    fixture.slot(5, kNowMs - 100, full);
    fixture.slot(6, kNowMs - 90,
                 QByteArray("Sending handshake initiation to peer") + '\0' + " (10.9.9.9:1)");
    const QString matched = r.watcher.parseLogContent(fixture.bytes);
    ASSERT_EQ(r.reports.size(), 2u);
    // Reported oldest first: slot 5, then slot 6.
    EXPECT_EQ(r.reports[1].endpoint, ""); // the part after the zero is not read
    EXPECT_EQ(r.reports[0].endpoint, "198.51.100.7:51820");
    // The full run of 'x' after the line in the matched text shows every one of the 512 bytes was
    // read.
    EXPECT_TRUE(matched.contains(QString(512 - kResponseLine.size(), 'x')));
}

TEST(LogWatcherFile, SeenSetForgetsOnlyLinesPastTheAgeWindowThatLeftTheRing) {
    const QString path = testsupport::scratchRoot() + "/ring-seen.bin";
    RingFixture fixture;
    // Twenty-one lines in slots 0 to 20, each a millisecond older than the one before, all inside
    // the age window.
    for (int i = 0; i < 21; ++i)
        fixture.slot(i, kNowMs - 100 - i, kResponseLine);
    ASSERT_TRUE(testsupport::writeFile(path, fixture.bytes));

    qint64 now = kNowMs;
    Recorder r;
    r.watcher.setClock([&now] { return now; });
    r.watcher.setPath(path);
    r.watcher.readNewLogEntries();
    EXPECT_EQ(r.reports.size(), 21u);
    EXPECT_EQ(r.watcher.seenEntries().size(), 21);
    r.watcher.readNewLogEntries(); // more than twenty, and still none again
    EXPECT_EQ(r.reports.size(), 21u);

    // Past the window but still in the ring: a clock stepped back could make
    // them young again, so they stay.
    now += 8000;
    // Now 8100 ms or more past their stamps, the lines are outside the window but still in the
    // file, so all 21 seen entries stay.
    r.watcher.readNewLogEntries();
    EXPECT_EQ(r.watcher.seenEntries().size(), 21);
    now -= 5000;
    // Five seconds back the lines are young again, and only the kept entries stop them from being
    // reported twice.
    r.watcher.readNewLogEntries();
    EXPECT_EQ(r.reports.size(), 21u);

    // Overwritten and past the window: forgotten.
    RingFixture other;
    // The new file repeats the lines only in slots 0 to 9. The eleven from slots 10 to 20 are gone
    // and past the window, so they are dropped. The ten still present stay seen and are not
    // reported again.
    for (int i = 0; i < 10; ++i)
        other.slot(i, kNowMs - 100 - i, kResponseLine);
    ASSERT_TRUE(testsupport::writeFile(path, other.bytes));
    now += 5000;
    r.watcher.readNewLogEntries();
    EXPECT_EQ(r.watcher.seenEntries().size(), 10);
    EXPECT_EQ(r.reports.size(), 21u);
}

// The service's ring, written by the program's own writer and read at the
// watcher's clock.  One clock stands for the computer's: the writer stamps
// with it and the watcher judges ages by it, so a step moves both.
TEST(LogWatcherRing, EachHandshakeLineIsReportedOnceInTheOrderItWasWritten) {
    // write appends a handshake line, filler a keepalive line that matches no phrase, tick moves
    // the shared clock, and poll parses the writer's current image.
    struct Event {
        enum Kind { write, filler, tick, poll } kind;
        qint64 ms = 0; // tick: how far the clock moves (negative: back)
    };
    const auto W = [] { return Event{Event::write}; };
    const auto F = [] { return Event{Event::filler}; };
    const auto T = [](qint64 ms) { return Event{Event::tick, ms}; };
    const auto P = [] { return Event{Event::poll}; };
    const auto repeat = [](int n, const std::vector<Event>& events) {
        std::vector<Event> out;
        for (int i = 0; i < n; ++i)
            out.insert(out.end(), events.begin(), events.end());
        return out;
    };
    const auto join = [](std::initializer_list<std::vector<Event>> parts) {
        std::vector<Event> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        // Handshake lines (by the order written, from 0) a poll passed over
        // for their age: never reported.
        std::vector<int> passedOver = {};
    };
    // With passedOver empty, every handshake line written must be reported exactly once, in the
    // order it was written.
    const Case cases[] = {
        // Four handshake lines a poll, eight polls: more than twenty seen
        // within the age window, over a ring that has long wrapped.
        {"steady use", join({repeat(60, {F(), T(10)}),
                             repeat(8, join({repeat(4, {W(), T(10)}), {T(2000), P()}}))})},
        {"a burst of twenty-five in one poll", join({repeat(45, {F(), T(10)}),
                                                     repeat(25, {W(), T(10)}),
                                                     {P(), T(2000), P()},
                                                     {T(2000), P(), W(), T(2000), P()}})},
        // The clock steps back 3 s between two lines (an NTP step): the later
        // lines carry older stamps.
        {"the clock steps back between two lines",
         join({repeat(48, {F(), T(10)}),
               {W(), T(10), W(), T(-3003), W(), T(10), W(), P()},
               {T(2000), P(), T(2000), P()}})},
        // Lines stamped before the clock went back a minute are in the
        // future: taken as new, reported once, before what followed them.
        {"a stamp in the future", join({repeat(30, {F(), T(10)}),
                                        {W(), T(10), W(), T(-60000), W(), P()},
                                        repeat(6, {T(2000), P()}),
                                        {W(), P(), T(9000), P()}})},
        // A line past the window when the clock steps back is young again.
        {"the clock steps back between two polls",
         {W(), P(), T(8000), P(), T(-5003), W(), P(), T(2000), P()}},
        // An initiation 8 s old when first polled, beside its fresh response:
        // young again after the step back, it stays passed over.
        {"a line passed over for its age, then the clock steps back",
         {W(), T(8000), W(), P(), T(-2000), P(), T(-60000), P(), T(2000), P()},
         {0}},
    };

    for (const Case& c : cases) {
        qint64 now = kNowMs;
        int written = 0;
        QStringList expected;
        RingLogWriter ring; // no path: the image only
        Recorder r;
        r.watcher.setClock([&now] { return now; });
        for (const Event& e : c.events) {
            switch (e.kind) {
            case Event::write: {
                const int n = written++;
                const QString endpoint =
                    QStringLiteral("10.0.%1.%2:51820").arg(n / 200).arg(n % 200);
                // The phrase cycles with n through send, response and retry, so consecutive writes
                // mix all three kinds.
                static const char* const kinds[] = {
                    "Sending handshake initiation to peer AbCd...WxYz (%1)",
                    "Receiving handshake response from peer AbCd...WxYz (%1)",
                    "Handshake for peer AbCd...WxYz (%1) did not complete after 5 seconds, "
                    "retrying (try 2)"};
                // The writer takes nanoseconds from the shared clock, so after a tick back, later
                // lines carry older stamps.
                ring.append(QString::fromLatin1(kinds[n % 3]).arg(endpoint), now * 1000000);
                // A line listed in passedOver is left out of expected, since the watcher must
                // never report it.
                if (std::find(c.passedOver.begin(), c.passedOver.end(), n) == c.passedOver.end())
                    expected.append(endpoint);
                break;
            }
            case Event::filler:
                ring.append(QStringLiteral("peer(AbCd...WxYz) - Sending keepalive packet"),
                            now * 1000000);
                break;
            case Event::tick:
                now += e.ms;
                break;
            case Event::poll:
                r.watcher.parseLogContent(ring.image());
                // However many lines pass through the ring, the seen set never grows beyond its
                // slot count.
                EXPECT_LE(r.watcher.seenEntries().size(), ringlog::kSlotCount) << c.name;
                break;
            }
        }
        QStringList reported;
        for (const Report& report : r.reports)
            reported.append(report.endpoint);
        // Comparing joined strings checks the whole sequence and prints both orders in full on a
        // mismatch.
        EXPECT_EQ(reported.join(u' ').toStdString(), expected.join(u' ').toStdString()) << c.name;
    }
}

TEST(LogWatcherFile, ReadsAtOnceWhenTheFileExistsAndPicksUpLaterLines) {
    const QString path = testsupport::scratchRoot() + "/ring-poll.bin";
    RingFixture fixture;
    fixture.slot(0, kNowMs - 100, kResponseLine);
    ASSERT_TRUE(testsupport::writeFile(path, fixture.bytes));

    Recorder r;
    r.watcher.setPath(path);
    r.watcher.setPollInterval(20);
    // init reads an existing file at once and keeps polling every 20 ms afterwards.
    r.watcher.init();
    EXPECT_EQ(r.reports.size(), 1u); // before any poll
    EXPECT_TRUE(r.watcher.running());

    fixture.slot(1, kNowMs - 50, "Sending handshake initiation to peer X (10.2.2.2:7)");
    ASSERT_TRUE(testsupport::writeFile(path, fixture.bytes));
    // This second line can arrive only through a poll, within the two-second limit.
    EXPECT_TRUE(testsupport::waitUntil([&] { return r.reports.size() == 2; }, 2000));

    r.watcher.dispose();
    EXPECT_FALSE(r.watcher.running());
    // dispose stops the polling and empties the seen set.
    EXPECT_TRUE(r.watcher.seenEntries().isEmpty());
    fixture.slot(2, kNowMs - 40, "Sending handshake initiation to peer X (10.3.3.3:7)");
    ASSERT_TRUE(testsupport::writeFile(path, fixture.bytes));
    // Two poll periods pass: a poll left running would have read it.
    testsupport::waitPastTimersOf(20);
    testsupport::waitPastTimersOf(20);
    EXPECT_EQ(r.reports.size(), 2u);
}

TEST(LogWatcherFile, AFileThatAppearsAfterTheStartIsWatched) {
    const QString path = testsupport::scratchRoot() + "/later/KVM/conf/log.bin";
    // Removed first so that a file left in scratch space cannot be read when init starts.
    QFile::remove(path);
    Recorder r;
    r.watcher.setPath(path);
    r.watcher.setPollInterval(20);
    r.watcher.init();
    // Polls run and find nothing.
    testsupport::waitPastTimersOf(20);
    testsupport::waitPastTimersOf(20);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_TRUE(r.watcher.running());

    RingFixture fixture;
    fixture.slot(4, kNowMs - 100, kResponseLine);
    ASSERT_TRUE(testsupport::writeFile(path, fixture.bytes));
    EXPECT_TRUE(testsupport::waitUntil([&] { return r.reports.size() == 1; }, 2000));
    r.watcher.dispose();
}

TEST(LogWatcherFile, ASecondWatchOnTheThreadReusesTheInstance) {
    const QString path = testsupport::scratchRoot() + "/ring-instance.bin";
    RingFixture fixture;
    // This watcher runs on the real clock, so the stamp is taken from the current time to fall
    // inside the window.
    fixture.slot(0, QDateTime::currentMSecsSinceEpoch() - 100, kResponseLine);
    ASSERT_TRUE(testsupport::writeFile(path, fixture.bytes));

    int first = 0;
    int second = 0;
    // Only the callback in the response position is set, matching the single response line in the
    // file.
    LogWatcher* a =
        LogWatcher::watchFile(path, {}, [&](const QString&, const QString&) { ++first; }, {});
    LogWatcher* b =
        LogWatcher::watchFile(path, {}, [&](const QString&, const QString&) { ++second; }, {});
    // The second call on the same thread returns the same object, now reporting to the new
    // callback.
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1); // disposed first, so the line is new again
    b->dispose();
}
