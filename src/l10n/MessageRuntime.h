#pragma once

#include "base/ServiceHost.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace l10n {

class MessageLookup;

// The run's message state: the default locale name, the registry of loaded catalogs and
// the text lookup with its English fallback; a service of the run's host (a new host starts
// in English with no catalog). Used on the interface thread only.
class MessageRuntime {
public:
    MessageRuntime() = default;
    static MessageRuntime& instance();

    // The default locale name; reading it while unset makes "en_US" the default.
    QString defaultLocale();
    bool hasDefaultLocale() const { return _defaultLocale.has_value(); }
    void setDefaultLocale(const QString& name);

    // Until the first catalog is installed every lookup answers with the English text.
    bool hasRegistry() const { return _registry.has_value(); }
    void installRegistryIfPlaceholder();
    bool isRegistered(const QString& name) const;
    void registerCatalog(const QString& name, const MessageLookup* catalog);
    QStringList registeredNames() const;

    // The catalog that the lookup of texts uses for a locale name, or none.
    const MessageLookup* catalogFor(const QString& localeName);

    // The text of key in the current locale; englishText when no catalog or entry is found.
    QString lookup(QStringView englishText, QStringView key, const QStringList& args = {});

    // zh_cn / en-us -> zh_CN / en_US; zh and zh_Hans stay as they are.
    static QString canonicalize(const QString& name);
    // The language part alone, lower-cased ("zh_Hant_TW" -> "zh").
    static QString languagePart(const QString& name);
    // Tries the name, its canonical form, its language part and the aliases of outdated
    // language codes; the first candidate that passes the test wins.
    static std::optional<QString> match(const QString& name,
                                        const std::function<bool(const QString&)>& test);

private:
    std::optional<QString> _defaultLocale;
    std::optional<QHash<QString, const MessageLookup*>> _registry;
    std::optional<QString> _lastRequested;
    const MessageLookup* _lastCatalog = nullptr;
};

} // namespace l10n
