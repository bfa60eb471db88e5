/*
 * Worker side of the peer-to-peer messaging: start() opens the inbound port and emits it as the
 * first message before run(), later messages go out as tag maps or an [error, stack] list, and
 * destruction closes the port.
 */
#include "tunnel/P2PWorker.h"

#include <QVariantList>
#include <QVariantMap>

P2PWorker::P2PWorker(P2PWorkerArgs args, QObject* parent)
    : QObject(parent), args_(std::move(args)) {}

P2PWorker::~P2PWorker() {
    // Closing clears the port's owner, so later sends from the main side return without queuing a
    // call on this object.
    if (port_)
        port_->close();
}

void P2PWorker::start() {
    port_ = P2PWorkerPort::open(this, [this](const QVariantMap& m) { onPortMessage(m); });
    emit message(QVariant::fromValue(port_));
    run();
}

void P2PWorker::sendTag(const QString& tag, const QVariant& data) {
    emit message(QVariantMap{{QStringLiteral("tag"), tag}, {QStringLiteral("data"), data}});
}

void P2PWorker::sendTag(const QString& tag, const QVariant& data, qint64 id) {
    emit message(QVariantMap{
        {QStringLiteral("tag"), tag}, {QStringLiteral("id"), id}, {QStringLiteral("data"), data}});
}

void P2PWorker::sendError(const QString& error, const QString& stack) {
    emit message(QVariantList{error, stack});
}
