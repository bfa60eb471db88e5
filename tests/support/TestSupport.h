#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// Scratch folder of the running test; Paths points here.
QString scratchRoot();
// Points Paths of the current host at root, and at this build's helper programs.
void useScratchRoot(const QString& root);
// Points Paths of the current host at the helper programs in dir (this build's: binPath).
void useHelperPrograms(const QString& dir);
// A new, empty scratch folder from now on, for the current host (each test starts with one).
void startFreshScratchRoot();

// Spins the event loop until pred() holds or timeoutMs passes.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Spins the event loop until a marker armed now for twice `ms` has fired.
// A timer of this thread armed before now for at most `ms` has fired by then,
// however slow the machine: timers fire in the order they fall due.
void waitPastTimersOf(int ms);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// Whether each of `parts` stands in `text` after the one before it, the first
// at or after `from`.
bool appearInOrder(const QByteArray& text, const QList<QByteArray>& parts, qsizetype from = 0);
// A shell script with this body, for its owner only.
bool writeScript(const QString& path, const QByteArray& body);

// Path of a built program in the build tree's bin folder.
QString binPath(const QString& name);
// The live processes whose parent is `parent` and whose command name (at most
// 15 characters, as the kernel keeps it) is `name`.
QList<qint64> childrenNamed(qint64 parent, const QByteArray& name);

// Waits until the threads of Qt's network access managers have ended, for a
// process's end.  A deleted manager waits only until its thread is done with
// Qt; OpenSSL frees that thread's own state (its random generators) as the
// thread exits, which must come before OpenSSL's clean-up at process exit or
// the state is left behind.  False, with a note, when one still runs after
// timeoutMs: a manager that was never deleted.
bool waitForNetworkThreadsToEnd(int timeoutMs = 30000);

} // namespace testsupport
