#include "tests/support/NextStart.h"

namespace testsupport {

// The values are read in the outer host, before host_ begins.
NextStart::NextStart() : paths_(PathsOptions::current()), sources_(DesktopInfoSources::current()) {
    PathsOptions::install(paths_);
    DesktopInfoSources::install(sources_);
}

} // namespace testsupport
