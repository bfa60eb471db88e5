#pragma once

#include <QString>

// Debug prints on the console (stdout).  Not log lines: the log is written
// only through LogData::addLog.
void printConsoleLine(const QString& line);
