#pragma once

#include <QString>

namespace l10n {

class MessageLookup;

// The catalog for exactly "en" or "zh", built on first use; none for any other name.
const MessageLookup* findExact(const QString& localeName);
bool messagesExistFor(const QString& localeName);
// The catalog whose name matches localeName, or none.
const MessageLookup* findGeneratedMessagesFor(const QString& localeName);

// Registers the catalog that localeName matches. False when it matches no language; then
// nothing is installed. Both catalogs are compiled in, so this completes at once.
bool initializeMessages(const QString& localeName);

} // namespace l10n
