#pragma once

#include <QString>
#include <QStringList>

// The programs the hand-over runs, by absolute path.
struct UpdateInstallerPrograms {
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
    QString aptGet = QStringLiteral("/usr/bin/apt-get");
    QString xdgOpen = QStringLiteral("/usr/bin/xdg-open");
};

// How a verified package is handed to the system's package manager.
struct UpdateHandoverOptions {
    UpdateInstallerPrograms programs;
    // How long the program waits before it ends after starting the package
    // manager.
    int exitDelayMs = 2000;
};

class UpdateHandover {
public:
    // Where the verified package is written: a per-user folder (0700).
    static QString installerPath();
    // pkexec's arguments: apt-get installing the local package file.
    static QStringList installerArguments(const UpdateInstallerPrograms& programs,
                                          const QString& packagePath);
};
