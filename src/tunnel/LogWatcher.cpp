/*
 * Watches a fixed-size ring-log file written by the tunnel service and turns new handshake lines
 * into callbacks. watchFile configures the calling thread's instance: it disposes any earlier
 * watch, stores the path and callbacks, and calls init. After that, a QTimer calls poll every
 * interval, which waits for the file to appear and then reads it whole. parseLogContent checks the
 * size and the magic and walks every slot. It keys each handshake line by its time text in
 * seenEntries_, so each line is decided only once. Fresh lines are sorted into write order before
 * their callbacks run, and the injectable clock fixes "now" for the age window.
 */
#include "tunnel/LogWatcher.h"

#include "core/process/Console.h"
#include "tunnel/RingLogFormat.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <memory>

namespace {

// Substrings that mark handshake lines; report tests them in a fixed order, so a line holding
// several takes the first matching branch.
const QLatin1String kSendInitiation("Sending handshake initiation to peer");
const QLatin1String kResponse("Receiving handshake response from peer");
const QLatin1String kInitiationReceived("Receiving handshake initiation from peer");
const QLatin1String kRetry("Handshake for peer");

} // namespace

LogWatcher::LogWatcher(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &LogWatcher::poll);
}

LogWatcher::~LogWatcher() = default;

LogWatcher* LogWatcher::instance() {
    // thread_local gives each thread its own watcher, whose timer fires on that thread; the
    // watcher is destroyed when the thread exits.
    thread_local std::unique_ptr<LogWatcher> watcher;
    if (!watcher)
        watcher = std::make_unique<LogWatcher>();
    return watcher.get();
}

LogWatcher* LogWatcher::watchFile(const QString& logFilePath,
                                  EndpointCallback onHandshakeSendInitiation,
                                  EndpointCallback onHandshakeResponse,
                                  RetryCallback onHandshakeRetry) {
    LogWatcher* watcher = instance();
    // Disposing first clears seenEntries_, so lines decided under an earlier watch can be reported
    // again under the new one while they are still young.
    watcher->dispose();
    watcher->setPath(logFilePath);
    watcher->setCallbacks(std::move(onHandshakeSendInitiation), std::move(onHandshakeResponse),
                          std::move(onHandshakeRetry));
    watcher->init();
    return watcher;
}

void LogWatcher::setCallbacks(EndpointCallback onHandshakeSendInitiation,
                              EndpointCallback onHandshakeResponse,
                              RetryCallback onHandshakeRetry) {
    onHandshakeSendInitiation_ = std::move(onHandshakeSendInitiation);
    onHandshakeResponse_ = std::move(onHandshakeResponse);
    onHandshakeRetry_ = std::move(onHandshakeRetry);
}

void LogWatcher::setPollInterval(int ms) {
    timer_.setInterval(ms);
}

void LogWatcher::init() {
    running_ = true;
    fileSeen_ = QFileInfo::exists(logFilePath_);
    if (fileSeen_) {
        printConsoleLine(QStringLiteral("Watching file: ") + logFilePath_);
        readNewLogEntries();
    } else {
        printConsoleLine(QStringLiteral("Log file does not exist: ") + logFilePath_);
    }
    // Polled in any case: the service may create the file after the worker
    // has started.
    timer_.start();
}

void LogWatcher::dispose() {
    running_ = false;
    timer_.stop();
    seenEntries_.clear();
}

void LogWatcher::poll() {
    if (!running_) {
        timer_.stop();
        return;
    }
    // Until the file exists, each poll only checks for it; the first poll that finds it announces
    // the watch once and reads the file in the same tick.
    if (!fileSeen_) {
        if (!QFileInfo::exists(logFilePath_))
            return;
        fileSeen_ = true;
        printConsoleLine(QStringLiteral("Watching file: ") + logFilePath_);
    }
    readNewLogEntries();
}

void LogWatcher::readNewLogEntries() {
    QFile file(logFilePath_);
    if (!file.open(QIODevice::ReadOnly)) {
        printConsoleLine(QStringLiteral("Error reading log file: ") + file.errorString());
        return;
    }
    // The whole ring is read on every poll, since slots are overwritten in place and no offset
    // marks what is new.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        printConsoleLine(QStringLiteral("Error reading log file: ") + file.errorString());
        return;
    }
    parseLogContent(bytes);
}

int LogWatcher::ageSeconds(qint64 nowMs, qint64 timeMs) const {
    return static_cast<int>(std::max<qint64>(0, nowMs - timeMs) / 1000);
}

QString LogWatcher::parseLogContent(const QByteArray& bytes) {
    // A file shorter than the ring layout is rejected whole, and the next poll tries again.
    if (bytes.size() < ringlog::kFileSize) {
        printConsoleLine(QStringLiteral("Invalid log file size"));
        return {};
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (qFromLittleEndian<quint32>(data) != ringlog::kMagic) {
        printConsoleLine(QStringLiteral("Invalid log file format"));
        return {};
    }

    // The writer keeps its newest slot in the word after the magic; the slot
    // after it is the oldest.  Stamps cannot order the lines: the clock may
    // have stepped back between two of them.
    const quint32 newest = qFromLittleEndian<quint32>(data + 4);
    // An index outside the ring falls back to slot 0 as the oldest. For a ring of 8 slots with
    // newest 5, oldest is 6, so writtenOrder maps slot 6 to 0, slot 7 to 1, slot 0 to 2 and slot 5
    // to 7.
    const int oldest = newest < static_cast<quint32>(ringlog::kSlotCount)
                           ? (static_cast<int>(newest) + 1) % ringlog::kSlotCount
                           : 0;
    const auto writtenOrder = [oldest](int slot) {
        return (slot - oldest + ringlog::kSlotCount) % ringlog::kSlotCount;
    };

    const qint64 nowMs = clock_();
    struct Found {
        int order;
        QString timeText;
        QString text;
    };
    QList<Found> found;
    QStringList matched;
    QSet<QString> inRing;
    for (int slot = ringlog::kSlotCount - 1; slot >= 0; --slot) {
        const qint64 timeNs = qFromLittleEndian<qint64>(data + ringlog::slotTimeOffset(slot));
        // A zero stamp marks a slot never written; it is skipped and never enters inRing.
        if (timeNs == 0)
            continue;
        const qint64 timeMs = timeNs / 1000000;
        // Lines are keyed by their formatted millisecond time, so two handshake lines stamped in
        // the same millisecond act as one: once the higher slot is decided, the lower one is
        // skipped.
        const QString timeText = formatTime(timeMs);
        inRing.insert(timeText);
        if (seenEntries_.contains(timeText))
            continue;

        const char* textStart = bytes.constData() + ringlog::slotTextOffset(slot);
        // qstrnlen stops at the first NUL or at kTextSize, so a text that fills its whole field
        // needs no terminator.
        const int length = static_cast<int>(qstrnlen(textStart, ringlog::kTextSize));
        const QString text = QString::fromLatin1(textStart, length);
        if (!isHandshakeLine(text)) {
            // Looked at again next time, until it is too old.
            continue;
        }
        // Passed over for good: a clock stepped back would make it young
        // again, and it would be reported after the lines that followed it.
        seenEntries_.insert(timeText, timeMs);
        // The age test comes after the insert, so a line that is already too old when first seen
        // is remembered and never reported.
        if (ageSeconds(nowMs, timeMs) >= kMaxAgeSeconds)
            continue;
        matched.append(timeText + QStringLiteral(": ") + text);
        found.append({writtenOrder(slot), timeText, text});
    }
    // A handshake's response must come after its initiation, or the timer the
    // initiation arms outlives the handshake.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.order < b.order; });
    // Callbacks run after the scan in ascending write order; each slot has a distinct order, so
    // the unstable sort meets no ties.
    for (const Found& f : found)
        report(f.timeText, f.text);

    // An entry is dropped only when it is both aged out and absent from the ring: a young entry
    // can still be decided again by a stepped clock, and one still in the ring would come up again
    // if dropped.
    for (auto it = seenEntries_.begin(); it != seenEntries_.end();) {
        if (ageSeconds(nowMs, it.value()) >= kMaxAgeSeconds && !inRing.contains(it.key()))
            it = seenEntries_.erase(it);
        else
            ++it;
    }
    // The returned text keeps the scan order (highest slot first), not the write order used for
    // the callbacks.
    return matched.join(QLatin1Char('\n'));
}

bool LogWatcher::isHandshakeLine(const QString& text) {
    return text.contains(kSendInitiation) || text.contains(kResponse) ||
           text.contains(kInitiationReceived) || text.contains(kRetry);
}

void LogWatcher::report(const QString& timeText, const QString& text) {
    if (text.contains(kSendInitiation)) {
        if (onHandshakeSendInitiation_)
            onHandshakeSendInitiation_(timeText, extractIpAddress(text));
    } else if (text.contains(kResponse) || text.contains(kInitiationReceived)) {
        if (onHandshakeResponse_)
            onHandshakeResponse_(timeText, extractIpAddress(text));
    } else if (text.contains(kRetry)) {
        if (onHandshakeRetry_)
            onHandshakeRetry_(timeText, extractIpAddress(text), extractRetryCount(text));
    }
}

QString LogWatcher::formatTime(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString LogWatcher::extractIpAddress(const QString& text) {
    // Takes the first parenthesised text as the endpoint: "peer 1 (host:port) ... try 3" yields
    // "host:port" here and 3 from extractRetryCount.
    static const QRegularExpression pattern(QStringLiteral("\\(([^)]+)\\)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

int LogWatcher::extractRetryCount(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("try (\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    // A number too large for int fails toInt and also yields 0.
    const int count = match.captured(1).toInt(&ok);
    return ok ? count : 0;
}
