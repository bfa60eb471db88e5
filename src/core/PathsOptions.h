#pragma once

#include "core/util/Installable.h"

#include <QString>

// Where Paths puts the program's files when not in the platform's places: a program that
// embeds this one (a test, the bench) installs its own at its start.
struct PathsOptions : Installable<PathsOptions> {
    // Every location lives under it (root/appdata, root/run, root/tmp, root/generic);
    // empty: the platform's places.
    QString root;
    // The helper programs' folder; empty: found from the running program's folder.
    QString helperProgramDir;
};
