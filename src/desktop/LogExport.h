#pragma once

#include <QString>

class QWidget;

// The "Export Log" action: builds the export file, asks for a target with a
// save dialog that does not block, asks before replacing an existing file,
// copies the file there and tells the user.
class LogExport {
public:
    // The log file followed by the in-memory log.  title: the dialog's title
    // (the catalog's "Export Log" when empty).  Toasts are skipped once context
    // is gone; a cancelled dialog ends silently.
    static void exportCurrentLogs(QWidget* context, const QString& title = {});
    // Asks for a target and copies the export file at path there.
    static void exportLogFile(QWidget* context, const QString& path, const QString& title = {});

    // Where the save dialog opens: the user's documents folder when there is
    // one, else the home folder.
    static QString startFolder();

    // Copies source over target (replacing it); an empty text on success.
    static QString copyFile(const QString& source, const QString& target);
};
