#pragma once

#include "l10n/CatalogData.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace l10n {

// One language's catalog: key to entry, built once from its compiled-in table.
class MessageLookup {
public:
    struct Entry {
        QString part1;
        QString part2;
        bool takesArgument = false;
    };

    MessageLookup(QString localeName, std::span<const RawEntry> table);

    const QString& localeName() const { return _localeName; }
    const Entry* find(const QString& key) const;
    // Keys in catalog order.
    const QStringList& keys() const { return _keys; }
    int size() const { return int(_keys.size()); }

    // A fixed text is returned as is; an argument entry gets args[0] (or nothing) inserted
    // verbatim between its two parts.
    static QString evaluate(const Entry& entry, const QStringList& args);

private:
    QString _localeName;
    QHash<QString, Entry> _entries;
    QStringList _keys;
};

} // namespace l10n
