#pragma once

#include "core/util/Installable.h"

#include <QString>

// The files the facts of this computer are read from; a program that embeds this one (a
// test, the bench) installs its own at its start.  Facts kept from other files are
// forgotten.
struct DesktopInfoSources : Installable<DesktopInfoSources> {
    QString hostnameFile = QStringLiteral("/etc/hostname");
    QString machineIdFile = QStringLiteral("/etc/machine-id");

    bool operator==(const DesktopInfoSources& other) const {
        return hostnameFile == other.hostnameFile && machineIdFile == other.machineIdFile;
    }
};
