#pragma once

namespace testsupport {

// Called first in main, before any thread exists.  The process the harness
// started stays a small supervisor above the tests: it forks its one child,
// which runs them (a copy: loading the program again would cost as much as
// many a test), adopts the orphans of everything below it, and once that
// child has ended it ends whatever is left (SIGTERM, then SIGKILL) before it
// ends as the child did.  A test that crashes is then one failed test:
// nothing it started outlives it holding the harness's output.  Returns in
// the child only (and where no supervisor can be made).
void superviseTestProcess();

} // namespace testsupport
