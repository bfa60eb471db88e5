/*
 * Decides, on the event loop, whether this process is the user's first instance. decide() checks
 * that the socket's folder is private and then tries the lock. Holding the lock leads to
 * becomeFirst(), which makes a reader listen on its own thread. A lock held elsewhere leads to
 * startHandOver(), which connects, checks the peer's uid, writes the arguments and disconnects,
 * retrying until a timeout. Any other lock failure leads to runAlone(). decided_ makes the first
 * path to finish the only one that emits.
 */
#include "core/process/SingleInstanceGuard.h"

#include "core/Paths.h"
#include "core/process/Console.h"
#include "core/process/InstanceMessageReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <unistd.h>

namespace {
// Pause between connection attempts while the first instance holds the lock but is not yet
// listening. Within kHandOverTimeoutMs (3000) that is at most about 60 retries.
constexpr int kRetryMs = 50;
}

QString SingleInstanceGuard::defaultServerPath() {
    return Paths::runtimeDir() + QLatin1Char('/') + kName;
}

// The expected peer is the effective user id of this process.
SingleInstanceGuard::SingleInstanceGuard(QString serverPath, QObject* parent)
    : SingleInstanceGuard(std::move(serverPath), ::geteuid(), parent) {}

SingleInstanceGuard::SingleInstanceGuard(QString serverPath, uid_t expectedPeerUid, QObject* parent)
    : QObject(parent), serverPath_(std::move(serverPath)), expectedPeerUid_(expectedPeerUid) {
    thread_.setObjectName(QStringLiteral("instance-reader"));
}

// Quitting the thread ends its event loop. The finished connection made in becomeFirst() then
// deletes the reader.
SingleInstanceGuard::~SingleInstanceGuard() {
    if (thread_.isRunning()) {
        thread_.quit();
        thread_.wait();
    }
}

// Example: {"a","b c"} becomes the UTF-8 bytes ["a","b c"] with no whitespace.
QByteArray SingleInstanceGuard::encodeArguments(const QStringList& arguments) {
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
}

// Three rejections: bytes that are not JSON, JSON that is not an array, and an array with any
// non-string element. An empty array gives an empty list, not none. error may be null.
std::optional<QStringList> SingleInstanceGuard::decodeArguments(const QByteArray& bytes,
                                                                QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("message is not JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isArray()) {
        if (error)
            *error = QStringLiteral("message is not a JSON array");
        return std::nullopt;
    }
    QStringList out;
    for (const QJsonValue& value : doc.array()) {
        if (!value.isString()) {
            if (error)
                *error = QStringLiteral("message holds a value that is not a string");
            return std::nullopt;
        }
        out.append(value.toString());
    }
    return out;
}

void SingleInstanceGuard::start(const QStringList& arguments) {
    arguments_ = arguments;
    // Deferring decide() to the event loop is what keeps every signal out of start() itself.
    QTimer::singleShot(0, this, &SingleInstanceGuard::decide);
}

void SingleInstanceGuard::decide() {
    // The socket and its lock live only in a folder closed to other accounts:
    // in a shared one, another account could take the name first, and then
    // receive our arguments or keep us from starting.
    const int slash = serverPath_.lastIndexOf(QLatin1Char('/'));
    // A path with no slash, or with only a leading one such as "/name", gives an empty folder,
    // which the check below turns into runAlone().
    const QString folder = slash > 0 ? serverPath_.left(slash) : QString();
    // The result of ensureDir() is not checked here; the privacy check that follows decides for
    // both cases.
    if (!folder.isEmpty() && !QFileInfo::exists(folder))
        Paths::ensureDir(folder);
    if (folder.isEmpty() || !Paths::isPrivateDir(folder)) {
        runAlone(QStringLiteral("Pipe create failed: ") + folder +
                 QStringLiteral(" is not a folder of this user alone"));
        return;
    }

    // The lock decides who is first, so two processes starting together
    // cannot both listen; a lock left by a dead process counts as free.
    lock_ = std::make_unique<QLockFile>(serverPath_ + QStringLiteral(".lock"));
    // A stale time of 0 stops the lock's age from ever making it stale, so a long-running first
    // instance keeps its lock.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        becomeFirst();
        return;
    }
    // LockFailedError means another process holds the lock. Permission and other errors mean the
    // lock cannot be used at all.
    if (lock_->error() == QLockFile::LockFailedError) {
        startHandOver();
        return;
    }
    // The runtime folder is unusable: run without accepting hand-overs.
    runAlone(QStringLiteral("Pipe create failed"));
}

// Once decided, it does nothing. Stopping the timer and aborting the client ensure that a
// hand-over already under way can no longer reach finishSecond() and emit secondInstance().
// listening_ stays false.
void SingleInstanceGuard::runAlone(const QString& why) {
    if (decided_)
        return;
    decided_ = true;
    if (handOverTimer_)
        handOverTimer_->stop();
    if (client_)
        client_->abort();
    printConsoleLine(why);
    emit firstInstance();
}

void SingleInstanceGuard::becomeFirst() {
    // Created without a parent, because moveToThread() refuses objects that have one.
    reader_ = new InstanceMessageReader(expectedPeerUid_);
    reader_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, reader_, &QObject::deleteLater);
    // Queued, because the reader emits from its own thread and the slots must run on this object's
    // thread.
    connect(reader_, &InstanceMessageReader::messageReceived, this,
            &SingleInstanceGuard::argumentsReceived, Qt::QueuedConnection);
    connect(reader_, &InstanceMessageReader::messageRejected, this,
            &SingleInstanceGuard::messageRejected, Qt::QueuedConnection);
    connect(
        reader_, &InstanceMessageReader::listenFinished, this,
        [this](bool ok, const QString& error) {
            if (decided_)
                return;
            decided_ = true;
            // A failed listen still makes this process the first instance, only without
            // hand-overs.
            listening_ = ok;
            if (!ok)
                printConsoleLine(QStringLiteral("Pipe create failed: ") + error);
            emit firstInstance();
        },
        Qt::QueuedConnection);
    thread_.start();
    // The lambda copies the pointer and the path, so the reader's thread never touches this
    // object's members.
    QMetaObject::invokeMethod(
        reader_, [reader = reader_, path = serverPath_] { reader->listen(path); },
        Qt::QueuedConnection);
}

void SingleInstanceGuard::startHandOver() {
    // The timer bounds the whole hand-over, including retries. On timeout this process still ends
    // as the second instance, and the arguments are not delivered.
    handOverTimer_ = new QTimer(this);
    handOverTimer_->setSingleShot(true);
    connect(handOverTimer_, &QTimer::timeout, this, [this] {
        if (client_)
            client_->abort();
        finishSecond(false);
    });
    handOverTimer_->start(kHandOverTimeoutMs);

    client_ = new QLocalSocket(this);
    connect(client_, &QLocalSocket::connected, this, [this] {
        // Only a process of this user gets our arguments.
        const auto uid = InstanceMessageReader::peerUid(client_->socketDescriptor());
        // A missing uid counts as a foreign peer. This process then goes on alone rather than
        // ending.
        if (!uid || *uid != expectedPeerUid_) {
            runAlone(QStringLiteral("instance hand-over refused: the socket is another user's"));
            return;
        }
        // From here on, a later error means the arguments were already written, not that the
        // connection failed.
        connected_ = true;
        client_->write(encodeArguments(arguments_));
        // Closes once everything is written.
        client_->disconnectFromServer();
    });
    // Also fires after runAlone() aborts the socket; finishSecond() ignores it because decided_ is
    // set.
    connect(client_, &QLocalSocket::disconnected, this, [this] { finishSecond(true); });
    connect(client_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        // Errors raised while the socket is still connecting or connected are ignored; only a
        // socket that has fallen back to unconnected is acted on.
        if (decided_ || client_->state() != QLocalSocket::UnconnectedState)
            return;
        if (connected_) {
            finishSecond(true);
            return;
        }
        // The first instance may hold the lock but not listen yet.
        QTimer::singleShot(kRetryMs, this, &SingleInstanceGuard::tryConnect);
    });
    tryConnect();
}

// A retry scheduled just before the timeout or the uid refusal does nothing once decided_ is set.
void SingleInstanceGuard::tryConnect() {
    if (decided_)
        return;
    client_->connectToServer(serverPath_);
}

// Delivered or not, the result is secondInstance(); only the console line differs.
void SingleInstanceGuard::finishSecond(bool delivered) {
    if (decided_)
        return;
    decided_ = true;
    if (handOverTimer_)
        handOverTimer_->stop();
    if (!delivered)
        printConsoleLine(QStringLiteral("instance hand-over failed"));
    emit secondInstance();
}
