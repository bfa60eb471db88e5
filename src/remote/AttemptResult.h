#pragma once

#include <QObject>
#include <QTimer>

// The one-shot result of an attempt: completes once, later completions are ignored.
class AttemptResult : public QObject {
    Q_OBJECT
public:
    void complete(bool value) {
        if (done)
            return;
        done = true;
        result = value;
        timer.stop();
        emit completed(value);
    }
    bool done = false;
    bool result = false;
    QTimer timer;

signals:
    void completed(bool value);
};
