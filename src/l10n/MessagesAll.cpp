/*
 * Supplies the compiled-in English and Chinese catalogs and registers the one matching a locale
 * name with MessageRuntime.
 */
#include "l10n/MessagesAll.h"

#include "l10n/CatalogData.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessageRuntime.h"

#include <QStringList>

namespace l10n {

namespace {

// Languages that have a catalog; loading one needs nothing beyond what is compiled in.
const QStringList& loaderNames() {
    static const QStringList names{QStringLiteral("en"), QStringLiteral("zh")};
    return names;
}

} // namespace

const MessageLookup* findExact(const QString& localeName) {
    // Each catalog is built from its table on first request and kept for the run; only the exact
    // names "en" and "zh" match.
    if (localeName == u"en") {
        static const MessageLookup english(QStringLiteral("en"), rawCatalogEn());
        return &english;
    }
    if (localeName == u"zh") {
        static const MessageLookup chinese(QStringLiteral("zh"), rawCatalogZh());
        return &chinese;
    }
    return nullptr;
}

bool messagesExistFor(const QString& localeName) {
    return findExact(localeName) != nullptr;
}

const MessageLookup* findGeneratedMessagesFor(const QString& localeName) {
    const auto matched = MessageRuntime::match(localeName, messagesExistFor);
    return matched ? findExact(*matched) : nullptr;
}

bool initializeMessages(const QString& localeName) {
    // For example, "zh_CN" matches "zh" through its language part, and canonicalize leaves "zh" as
    // it is, so the catalog is registered twice under "zh". The result is false only when no
    // candidate is a language in loaderNames.
    const auto matched = MessageRuntime::match(
        localeName, [](const QString& name) { return loaderNames().contains(name); });
    if (!matched)
        return false;

    MessageRuntime& runtime = MessageRuntime::instance();
    runtime.installRegistryIfPlaceholder();
    // A name that is already registered returns true without registering again.
    if (runtime.isRegistered(*matched))
        return true;
    const QString canonical = MessageRuntime::canonicalize(*matched);
    if (const MessageLookup* catalog = findGeneratedMessagesFor(canonical)) {
        runtime.registerCatalog(*matched, catalog);
        runtime.registerCatalog(canonical, catalog);
    }
    return true;
}

} // namespace l10n
