#include "StdioHost.h"

#include "SignalWatcher.h"
#include "StdioChannel.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

StdioHost::~StdioHost() = default;

void StdioHost::handleSignal(int) {
    handleInputClosed();
}

bool prepareStdioHost(const char* processName, int argc) {
    // A write to a vanished program must not end us; its end of input follows.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) {
        std::fprintf(stderr,
                     "%s takes no arguments; the program starts it and drives it over stdin.\n",
                     processName);
        return false;
    }
    SignalWatcher::installHandlers({SIGTERM, SIGINT});
    return true;
}

int runStdioHost(StdioHost& host, const QString& processName, qsizetype maxLineBytes) {
    StdioChannel stdio(processName, maxLineBytes);
    SignalWatcher signalWatcher;
    QObject::connect(&stdio, &StdioChannel::objectReceived, &host, &StdioHost::handleCommand);
    QObject::connect(&stdio, &StdioChannel::inputClosed, &host, &StdioHost::handleInputClosed);
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &host,
                     &StdioHost::handleSignal);
    QObject::connect(&host, &StdioHost::output, &stdio, &StdioChannel::send);
    QObject::connect(&host, &StdioHost::finished, QCoreApplication::instance(),
                     &QCoreApplication::exit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}
