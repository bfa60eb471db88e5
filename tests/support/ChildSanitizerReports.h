#pragma once

#include <QByteArray>

namespace testsupport {

// Sanitized builds only; elsewhere these do nothing.
//
// The programs a test runs write their address and leak reports to a folder
// of the test process rather than to their stderr, which a test may read
// itself and which a passing test's output never shows.  The process also
// adopts the orphans of its children, whose leak reports come at their end.
// GCC's undefined-behaviour check writes to stderr whatever its log_path
// says; a test whose output shows such a report fails (tests/CMakeLists.txt).
// Called first in main, before any thread or child exists.
void routeChildSanitizerReports();

// The reports written so far, removed as they are read.
QByteArray takeChildSanitizerReports();

// Waits until every child, adopted ones too, has ended; false, with a note,
// when one still runs after timeoutMs.
bool waitForChildrenToEnd(int timeoutMs = 60000);

// For the end of main: once the children have ended, prints their reports on
// stderr; true when there were any, which fails the run.
bool printChildSanitizerReports();

} // namespace testsupport
