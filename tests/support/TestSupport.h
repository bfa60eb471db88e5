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

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Path of a built program in the build tree's bin folder.
QString binPath(const QString& name);

} // namespace testsupport
