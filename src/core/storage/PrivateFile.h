#pragma once

#include <QByteArray>
#include <QString>

// A file only its owner may read or write (0600), replaced whole or not at
// all: the bytes go to a temporary file beside it, which takes the file's
// place only when every byte has reached it.
class PrivateFile {
public:
    // Writes `bytes` to `path`; the folder must exist.  Gives the error, or an
    // empty text on success; on an error the file is as it was.
    [[nodiscard]] static QString write(const QString& path, const QByteArray& bytes);
};
