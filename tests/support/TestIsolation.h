#pragma once

namespace testsupport {

// Gives every test of a binary a fresh start: its own scratch folder and the
// process-wide state of the core (stores, caches, the memory log, every
// installed hook and option) as at start-up, so tests pass alone, whole and
// shuffled.
void installTestIsolation();

} // namespace testsupport
