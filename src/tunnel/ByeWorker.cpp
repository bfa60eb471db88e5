/*
 * Runs each bye client on a fresh thread that deletes itself and its client when it ends. Each
 * client's messages are tagged with the generation current at spawn. Both kill and spawn bump the
 * generation: from 0, spawn's kill makes it 1 and the spawn takes 2, and a later kill makes it 3,
 * so queued messages tagged 2 are dropped.
 */
#include "tunnel/ByeWorker.h"

#include "tunnel/ByeUdpClient.h"

#include <QThread>

ByeWorker::ByeWorker(QObject* parent) : QObject(parent) {
    killTimer_.setSingleShot(true);
    // Fires killAfterMs_ after spawn; killed is emitted only after kill has bumped the generation.
    connect(&killTimer_, &QTimer::timeout, this, [this] {
        kill();
        emit killed();
    });
}

ByeWorker::~ByeWorker() {
    kill();
}

void ByeWorker::spawn(const QString& target, quint16 port) {
    kill();
    const quint64 generation = ++generation_;

    // Neither object has a parent: each is deleted once the thread has ended,
    // also when this handle is gone by then.
    auto* thread = new QThread;
    auto* client = new ByeUdpClient(target, port);
    client->moveToThread(thread);
    connect(thread, &QThread::started, client, &ByeUdpClient::start);
    connect(client, &ByeUdpClient::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, client, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(
        client, &ByeUdpClient::message, this,
        [this, generation](const QVariant& message) { onMessage(generation, message); },
        Qt::QueuedConnection);

    thread_ = thread;
    started_.append(thread);
    thread->start();
    killTimer_.start(killAfterMs_);
}

bool ByeWorker::threadsEnded() {
    // A QPointer goes null once deleteLater has run, and isFinished covers threads not yet
    // deleted.
    started_.removeIf([](const QPointer<QThread>& t) { return !t || t->isFinished(); });
    return started_.isEmpty();
}

void ByeWorker::kill() {
    killTimer_.stop();
    ++generation_;
    if (thread_) {
        // Quitting the loop ends the client's timers and sends at once.
        thread_->quit();
        // The thread stays in started_ until it has finished, so threadsEnded still waits for it.
        thread_ = nullptr;
    }
}

void ByeWorker::onMessage(quint64 generation, const QVariant& message) {
    if (generation != generation_)
        return;
    emit this->message(message);
    if (message.typeId() == QMetaType::QString && message.toString() == ByeUdpClient::kNotifyFinish)
        emit notifyFinish();
}
