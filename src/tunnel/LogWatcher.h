#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Polls the tunnel service's ring-log file and reports fresh handshake lines.
// One instance per worker thread (instance()); it only reads the file.
class LogWatcher : public QObject {
    Q_OBJECT
public:
    using EndpointCallback = std::function<void(const QString& time, const QString& endpoint)>;
    using RetryCallback =
        std::function<void(const QString& time, const QString& endpoint, int tryCount)>;
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    static constexpr int kPollIntervalMs = 2000;
    static constexpr int kMaxAgeSeconds = 7;

    explicit LogWatcher(QObject* parent = nullptr);
    ~LogWatcher() override;

    // The calling thread's watcher, created on first use and destroyed with the
    // thread.
    static LogWatcher* instance();
    // Stores the path and the callbacks on this thread's watcher and starts it
    // (a running watch is disposed first).
    static LogWatcher* watchFile(const QString& logFilePath,
                                 EndpointCallback onHandshakeSendInitiation,
                                 EndpointCallback onHandshakeResponse,
                                 RetryCallback onHandshakeRetry);

    void setPath(const QString& logFilePath) { logFilePath_ = logFilePath; }
    void setCallbacks(EndpointCallback onHandshakeSendInitiation,
                      EndpointCallback onHandshakeResponse, RetryCallback onHandshakeRetry);
    // Tests: shorter polls and a fixed clock.
    void setPollInterval(int ms);
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Sets running, reads the file at once when it exists and polls it.  A file
    // that appears later is picked up by the poll.
    void init();
    // Stops polling and forgets the reported lines.
    void dispose();
    bool running() const { return running_; }

    // One poll: reads the whole file and reports new handshake lines.
    void readNewLogEntries();
    // Scans the file's bytes from the last slot down, runs the callbacks for
    // the new lines in the order they were written (oldest slot of the ring
    // first) and returns the matched lines as "time: text", joined by "\n",
    // in the order of the scan.  A handshake line is decided when first
    // seen: reported, or passed over for its age and never reported later.
    // Decided lines are remembered until they are past the age window and
    // gone from the ring: only then can they never come up again, whichever
    // way the clock moves.
    QString parseLogContent(const QByteArray& bytes);

    // Time texts of the decided handshake lines, with their times (ms).
    const QHash<QString, qint64>& seenEntries() const { return seenEntries_; }
    QString logFilePath() const { return logFilePath_; }

    // "yyyy-MM-dd HH:mm:ss.zzz" in local time.
    static QString formatTime(qint64 msSinceEpoch);
    // Text inside the first pair of parentheses, or "".
    static QString extractIpAddress(const QString& text);
    // Number after the first "try ", or 0.
    static int extractRetryCount(const QString& text);

private:
    void poll();
    static bool isHandshakeLine(const QString& text);
    // Whole seconds since the line's time; a time in the future counts as now.
    int ageSeconds(qint64 nowMs, qint64 timeMs) const;
    // Runs the callback of one handshake line.
    void report(const QString& timeText, const QString& text);

    QString logFilePath_;
    EndpointCallback onHandshakeSendInitiation_;
    EndpointCallback onHandshakeResponse_;
    RetryCallback onHandshakeRetry_;
    Clock clock_;
    QTimer timer_;
    bool running_ = true;
    bool fileSeen_ = false;
    QHash<QString, qint64> seenEntries_;
};
