#pragma once

#include "core/util/OwnedWork.h"
#include "remote/AttemptResult.h"
#include "remote/WebViewWindow.h"

#include <QPointer>
#include <memory>

// What the parts of one console connection share: its window and the state of
// the connection behind it.
struct ConsoleSession {
    // The open console window (none when no console is open).
    QPointer<WebViewWindow> webview;
    // Set by a teardown; ends the retries.
    bool stopReconnect = false;
    // The last direct-path status the peer-to-peer worker reported.
    bool lastP2pStatus = false;
    // Each Remote Control and each teardown starts a new sequence; an older
    // sequence stops at its next step.
    quint64 sequence = 0;
    // The attempt waiting for its first handshake, if any.
    std::weak_ptr<AttemptResult> attempt;
    // The console's sequences and pauses, ended at the program's end.
    WorkOwner work;

    // A waiting attempt ends now, not after its time.
    void endAttempt() {
        if (const auto running = attempt.lock())
            running->complete(false);
    }
};
