#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// Opens once; a coroutine awaits the first of several signals connected to open().
// QCoro's own process and socket waits notice neither a failed start nor a refused
// connection before their time limit, hence this.
class OneShotLatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isOpen() const { return open_; }
    // Completes at once when already open.
    QCoro::Task<> wait();

public slots:
    void open();

signals:
    void opened();

private:
    bool open_ = false;
};
