#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The programs the service runs, by absolute path only: it runs as root, so
// nothing is looked up through a caller's PATH.  And the TUN device
// wireguard-go needs.
struct SystemTools {
    QString wireguardGo;
    QString wg;
    QString ip;
    QString nft;
    QString tunDevice;

    static SystemTools fromBuild();
};

struct ToolResult {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray output;

    bool ok() const { return started && finished && exitCode == 0; }
};

// Runs one tool with an argument list (never a shell) in a fixed, minimal
// environment.  `input` is written to its stdin, which is how keys reach wg.
// With `quiet`, the tool's stderr is dropped instead of passed on: wg may
// echo a key it did not like.
QCoro::Task<ToolResult> runTool(QString program, QStringList arguments, QByteArray input = {},
                                int timeoutMs = 10000, bool quiet = false);

// The environment every child of the service gets.
QProcessEnvironment toolEnvironment();
