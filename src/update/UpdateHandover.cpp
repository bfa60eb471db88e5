#include "update/UpdateHandover.h"

#include "core/Paths.h"

#include <QFileInfo>

QString UpdateHandover::installerPath() {
    return Paths::appDataDir() + QStringLiteral("/update/Tessaro.deb");
}

QStringList UpdateHandover::installerArguments(const UpdateInstallerPrograms& programs,
                                               const QString& packagePath) {
    // A path, not a package name, so apt-get installs this very file; it
    // answers its own questions but never removes another package for it.
    return {programs.aptGet, QStringLiteral("install"), QStringLiteral("-y"),
            QStringLiteral("--no-remove"), QFileInfo(packagePath).absoluteFilePath()};
}
