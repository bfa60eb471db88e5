#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

// Scratch folder of the running test; Paths points here.
QString scratchRoot();
// A new, empty scratch folder from now on (each test starts with one).
void startFreshScratchRoot();

// Spins the event loop until pred() holds or timeoutMs passes.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Spins the event loop until a marker armed now for twice `ms` has fired.
// A timer of this thread armed before now for at most `ms` has fired by then,
// however slow the machine: timers fire in the order they fall due.
void waitPastTimersOf(int ms);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Path of a built program in the build tree's bin folder.
QString binPath(const QString& name);

} // namespace testsupport
