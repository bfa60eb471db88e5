#include "core/storage/PrivateFile.h"

#include <QSaveFile>

QString PrivateFile::write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    const auto failed = [&file] {
        const QString why = file.errorString();
        return why.isEmpty() ? QStringLiteral("the file was not written whole") : why;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    QString error;
    // Before the first byte: the temporary file has the mode of the file it
    // replaces, or the umask's.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        error = failed();
    // commit() ignores a short write in its final flush (a full disk, a size
    // limit) and would put a cut file in place: flush here and check.
    else if (file.write(bytes) != bytes.size() || !file.flush())
        error = failed();
    if (!error.isEmpty())
        file.cancelWriting(); // the commit below then leaves the file as it was
    if (!file.commit() && error.isEmpty())
        error = failed();
    return error;
}
