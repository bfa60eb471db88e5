#pragma once

#include <QByteArray>
#include <QString>

// Writes the tunnel service's recent log lines, as the service sends them to
// the program, into the fixed-size ring file the program's LogWatcher reads.
// Each write replaces the file whole (write to a temporary file, then
// rename), so a reader never sees half a slot.
class RingLogWriter {
public:
    RingLogWriter() = default;
    explicit RingLogWriter(QString path) : path_(std::move(path)) {}

    void setPath(const QString& path) { path_ = path; }
    QString path() const { return path_; }

    // Starts an empty ring and writes it out.
    bool reset();
    // Puts the line (ASCII; longer lines are cut) into the next slot, stamped
    // with the current time, or with timeNs when given.
    bool append(const QString& line, qint64 timeNs = 0);

    QString errorString() const { return error_; }
    const QByteArray& image() const { return image_; }

private:
    bool flush();

    QString path_;
    QByteArray image_;
    int next_ = 0;
    QString error_;
};
