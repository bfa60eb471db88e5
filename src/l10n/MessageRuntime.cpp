/*
 * Holds the locale state behind text lookup: lookup() asks catalogFor() for the default locale's
 * catalog. catalogFor() resolves the name through match() against the registered names and caches
 * the last answer, and registerCatalog() adds catalogs and clears that cache. Without a registry,
 * a catalog or an entry, the English text is returned.
 */
#include "l10n/MessageRuntime.h"

#include "l10n/MessageLookup.h"

namespace l10n {

namespace {

std::optional<QString> outdatedAlias(const QString& language) {
    // Each outdated code maps to its current one and back, so either spelling finds a catalog
    // registered under the other.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("he"), QStringLiteral("iw")},
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("id"), QStringLiteral("in")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("yi"), QStringLiteral("ji")},
    };
    const auto it = aliases.constFind(language);
    if (it == aliases.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace

MessageRuntime& MessageRuntime::instance() {
    return ServiceHost::get<MessageRuntime>();
}

QString MessageRuntime::defaultLocale() {
    // The default is stored here, so later reads and hasDefaultLocale() agree.
    if (!_defaultLocale)
        _defaultLocale = QStringLiteral("en_US");
    return *_defaultLocale;
}

void MessageRuntime::setDefaultLocale(const QString& name) {
    _defaultLocale = name;
}

void MessageRuntime::installRegistryIfPlaceholder() {
    // The registry is created only once; existing registrations survive later calls.
    if (!_registry)
        _registry.emplace();
}

bool MessageRuntime::isRegistered(const QString& name) const {
    return _registry && _registry->contains(name);
}

void MessageRuntime::registerCatalog(const QString& name, const MessageLookup* catalog) {
    installRegistryIfPlaceholder();
    _registry->insert(name, catalog);
    // A name remembered as having no catalog may have one now.
    _lastRequested.reset();
    _lastCatalog = nullptr;
}

QStringList MessageRuntime::registeredNames() const {
    if (!_registry)
        return {};
    QStringList names = _registry->keys();
    names.sort();
    return names;
}

const MessageLookup* MessageRuntime::catalogFor(const QString& localeName) {
    if (!_registry)
        return nullptr;
    // One-entry cache: repeating the last name returns its catalog, or its nullptr, without
    // matching again.
    if (_lastRequested && *_lastRequested == localeName)
        return _lastCatalog;
    const auto matched =
        match(localeName, [this](const QString& candidate) { return isRegistered(candidate); });
    _lastRequested = localeName;
    // For example, "zh-cn" with only "zh" registered tries "zh-cn", then "zh_CN", then "zh", and
    // returns the zh catalog; with no match the name itself is looked up, which gives nullptr.
    _lastCatalog = _registry->value(matched.value_or(localeName), nullptr);
    return _lastCatalog;
}

QString MessageRuntime::lookup(QStringView englishText, QStringView key, const QStringList& args) {
    if (!_registry)
        return englishText.toString();
    const MessageLookup* catalog = catalogFor(defaultLocale());
    if (!catalog)
        return englishText.toString();
    // An empty key means the English text itself is the key.
    const QString lookupKey = key.isEmpty() ? englishText.toString() : key.toString();
    const MessageLookup::Entry* entry = catalog->find(lookupKey);
    if (!entry)
        return englishText.toString();
    return MessageLookup::evaluate(*entry, args);
}

QString MessageRuntime::canonicalize(const QString& name) {
    // Only names with a two-letter language and a separator at index 2 change: "zh-cn" gives
    // "zh_CN", "zh_hans" keeps its tail, and "fil_PH" comes back unchanged.
    if (name.size() < 5)
        return name;
    if (name.at(2) != u'-' && name.at(2) != u'_')
        return name;
    QString region = name.mid(3);
    // A country code is upper-cased; a script or longer tail is kept as written.
    if (region.size() <= 3)
        region = region.toUpper();
    return name.left(2) + u'_' + region;
}

QString MessageRuntime::languagePart(const QString& name) {
    qsizetype end = name.size();
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) == u'_' || name.at(i) == u'-') {
            end = i;
            break;
        }
    }
    // Without a separator the whole name is lower-cased: "EN" gives "en".
    return name.left(end).toLower();
}

std::optional<QString> MessageRuntime::match(const QString& name,
                                             const std::function<bool(const QString&)>& test) {
    const QString language = languagePart(name);
    // For example, "iw_IL" gives "iw_IL", "iw_IL", "iw", then "he" from the alias of its language;
    // a repeated candidate is simply tested again.
    QStringList candidates{name, canonicalize(name), language};
    if (const auto alias = outdatedAlias(name))
        candidates.append(*alias);
    if (const auto alias = outdatedAlias(language))
        candidates.append(*alias);
    for (const QString& candidate : std::as_const(candidates)) {
        if (!candidate.isEmpty() && test(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace l10n
