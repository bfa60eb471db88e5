// Stands in for another account's process around the single-instance socket,
// run by the tests as that account.  Reports on stdout, a line each:
//
//   squat DIR NAME UID   takes, in the shared folder DIR, every name the user
//                        NAME (UID) might use there: Qt's runtime stand-in
//                        "runtime-NAME", "tessaro-UID", and the socket
//                        "Tessaro_INSTANCE" with its lock, listening for anyone.
//                        "ready", then "connection" and "got BYTES" per client.
//   guard PATH           the program's own guard at PATH: "first listening",
//                        "first alone" or "second", then "received JSON" and
//                        "rejected REASON" per message.
#include "core/process/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool makeOpenDir(const QString& path) {
    return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
}

// Listens at path for anyone and reports what each client writes.
bool listenForAnyone(QLocalServer& server, const QString& path) {
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(path))
        return false;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            say("connection");
            auto bytes = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [socket, bytes] { *bytes += socket->readAll(); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, bytes] {
                *bytes += socket->readAll();
                say("got " + *bytes);
                socket->deleteLater();
            });
        }
    });
    return true;
}

int squat(const QString& dir, const QString& name, const QString& uid) {
    const QString own = dir + QStringLiteral("/tessaro-") + uid;
    if (!makeOpenDir(dir + QStringLiteral("/runtime-") + name) || !makeOpenDir(own)) {
        say("cannot make the folders");
        return 1;
    }
    QLockFile lock(dir + QStringLiteral("/Tessaro_INSTANCE.lock"));
    if (!lock.tryLock(0)) {
        say("cannot take the lock");
        return 1;
    }
    QLocalServer shared;
    QLocalServer inOwn;
    if (!listenForAnyone(shared, dir + QStringLiteral("/Tessaro_INSTANCE")) ||
        !listenForAnyone(inOwn, own + QStringLiteral("/Tessaro_INSTANCE"))) {
        say("cannot listen");
        return 1;
    }
    say("ready");
    return QCoreApplication::exec();
}

int guard(const QString& path) {
    SingleInstanceGuard guard(path);
    QObject::connect(&guard, &SingleInstanceGuard::firstInstance, &guard,
                     [&guard] { say(guard.isListening() ? "first listening" : "first alone"); });
    QObject::connect(&guard, &SingleInstanceGuard::secondInstance, &guard, [] { say("second"); });
    QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived, &guard,
                     [](const QStringList& arguments) {
                         say("received " + QJsonDocument(QJsonArray::fromStringList(arguments))
                                               .toJson(QJsonDocument::Compact));
                     });
    QObject::connect(&guard, &SingleInstanceGuard::messageRejected, &guard,
                     [](const QString& reason) { say("rejected " + reason.toUtf8()); });
    guard.start({});
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("squat"))
        return squat(args.at(2), args.at(3), args.at(4));
    if (args.size() == 3 && args.at(1) == QLatin1String("guard"))
        return guard(args.at(2));
    say("usage: squat DIR NAME UID | guard PATH");
    return 2;
}
