#include "tunnel/P2PWorkerHost.h"

#include "core/util/Installable.h"
#include "tunnel/WireGuardUtil.h"

namespace {

// The run's entry; none installed is the real worker.
struct EntrySlot : Installable<EntrySlot> {
    P2PWorkerHost::Entry entry;
};

} // namespace

P2PWorkerHost::P2PWorkerHost(QObject* parent) : QObject(parent) {
    qRegisterMetaType<P2PWorkerPortPtr>();
}

P2PWorkerHost::~P2PWorkerHost() {
    // Gone with the program: the worker's thread must end before the process
    // tears down what its objects use.  Bounded, and only here.
    const QPointer<QThread> thread = thread_;
    kill();
    if (thread)
        thread->wait(QDeadlineTimer(3000));
}

void P2PWorkerHost::setEntry(Entry entry) {
    EntrySlot::install({.entry = std::move(entry)});
}

P2PWorkerHost::Entry P2PWorkerHost::entry() {
    const Entry& installed = EntrySlot::current().entry;
    return installed ? installed : Entry(&WireGuardUtil::startTcpChannelConnectionInIsolate);
}

std::optional<QString> P2PWorkerHost::spawn(const P2PWorkerArgs& args) {
    kill();
    const Entry make = entry();
    if (!make)
        return QStringLiteral("no peer-to-peer worker entry");
    std::unique_ptr<P2PWorker> worker = make(args);
    if (!worker)
        return QStringLiteral("the peer-to-peer worker could not be created");

    const quint64 generation = ++generation_;
    // Neither has a parent: both are deleted once the thread has ended, also
    // when this handle is gone by then.
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("p2p-worker"));
    P2PWorker* raw = worker.release();
    raw->moveToThread(thread);
    connect(thread, &QThread::started, raw, &P2PWorker::start);
    connect(thread, &QThread::finished, raw, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connection_ = connect(
        raw, &P2PWorker::message, this,
        [this, generation](const QVariant& m) { onMessage(generation, m); }, Qt::QueuedConnection);
    thread_ = thread;
    started_.append(thread);
    thread->start();
    return std::nullopt;
}

bool P2PWorkerHost::threadsEnded() {
    started_.removeIf([](const QPointer<QThread>& t) { return !t || t->isFinished(); });
    return started_.isEmpty();
}

void P2PWorkerHost::kill() {
    ++generation_;
    disconnect(connection_);
    connection_ = {};
    if (thread_) {
        // Quitting its loop ends the worker's sockets and timers with it.
        thread_->quit();
        thread_ = nullptr;
    }
}

void P2PWorkerHost::onMessage(quint64 generation, const QVariant& message) {
    if (generation != generation_)
        return;
    emit this->message(message);
}
