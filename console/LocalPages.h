#pragma once

#include <QString>
#include <QStringList>

// The console window's own pages (connecting, waiting, error), kept as
// resources of the console program.
namespace localpages {

// The text of a local page in a language ("zh" reads the Chinese one), its
// common look put in, in the given font families; empty when it cannot be read.
QString text(const QString& name, const QString& language, const QStringList& fontFamilies);
// A script that replaces the current document by a page's text.
QString writeDocument(const QString& pageText);

} // namespace localpages
