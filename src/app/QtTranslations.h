#pragma once

#include <QString>

// Qt's own texts (the standard dialogs' buttons and labels) in the program's
// language, from the translations the system's Qt ships.
namespace QtTranslations {

// Switches them to `localeName` ("en", "zh").  Nothing is sent to the
// widgets: the caller tells them of the change as it does for its own texts.
// False when the system has none for that language (Qt's English stays).
bool apply(const QString& localeName);

} // namespace QtTranslations
