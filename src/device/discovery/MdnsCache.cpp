/*
 * Keeps mDNS records in three indexes that are updated together. A hash maps each content key to
 * the held record, its arrival number and its group. A map per name and type, and one global map,
 * each go from arrival number to key. apply() inserts, refreshes or removes through these,
 * evicting the oldest entries when a limit is reached.
 */
#include "device/discovery/MdnsCache.h"

#include <algorithm>

namespace mdns {

namespace {

// Fields joined with their lengths, so no two records share a key by accident.
void addField(QString& key, QStringView field) {
    key += QString::number(field.size());
    key += QLatin1Char(':');
    key += field;
}

// For type 12 and "Printer.local" the key is "12" followed by "13:printer.local".
QString groupKey(const QString& name, quint16 type) {
    QString key;
    key.reserve(name.size() + 8);
    key += QString::number(type);
    addField(key, name.toCaseFolded());
    return key;
}

// Equal exactly when two records hold the same content (name, type and
// data, case aside for the names), whatever their TTL.
QString dataKey(const Record& r, const QString& group) {
    QString key = group;
    key.reserve(group.size() + r.ptrName.size() + r.target.size() + 32);
    addField(key, r.ptrName.toCaseFolded());
    addField(key, r.target.toCaseFolded());
    const quint16 numbers[] = {r.port, r.priority, r.weight, quint16(r.txt.size())};
    // The four numbers go in as raw 16-bit units, one QChar each, rather than as decimal text.
    key += QStringView(reinterpret_cast<const QChar*>(numbers), 4);
    for (const QString& s : r.txt)
        addField(key, s);
    return key;
}

} // namespace

Cache::Cache(Limits limits) : limits_(limits) {
    // Without this floor, a limit of 0 would make the eviction loops in apply() spin, because
    // dropping from an empty group removes nothing.
    limits_.perName = std::max(1, limits_.perName);
    limits_.total = std::max(1, limits_.total);
}

int Cache::apply(const QList<Record>& records, const QDateTime& now) {
    int dropped = 0;
    // Counted in UTC: adding to a local time looks up the zone every time.
    const QDateTime base = now.toUTC();
    for (Record r : records) {
        const QString group = groupKey(r.name, r.type);
        const QString key = dataKey(r, group);
        if (r.ttl == 0) {
            remove(key);
            continue;
        }
        r.expires = base.addSecs(r.ttl);
        if (auto it = byData_.find(key); it != byData_.end()) {
            it->record = std::move(r);
            continue;
        }
        // With perName 2 and a group holding ages 5 and 9, a new record evicts age 5, counts one
        // drop, and then takes the next age.
        while (sizeOfGroup(group) >= limits_.perName) {
            dropOldestOf(group);
            ++dropped;
        }
        // After the group is trimmed, the whole cache is trimmed by its globally oldest record,
        // which may belong to another group.
        while (byData_.size() >= limits_.total) {
            remove(byAge_.first());
            ++dropped;
        }
        const quint64 age = nextAge_++;
        byGroup_[group].insert(age, key);
        byAge_.insert(age, key);
        byData_.insert(key, Held{std::move(r), age, group});
    }
    return dropped;
}

QList<Record> Cache::find(const QString& name, quint16 type) const {
    QList<Record> out;
    const auto group = byGroup_.constFind(groupKey(name, type));
    if (group == byGroup_.constEnd())
        return out;
    out.reserve(group->size());
    // Every key in a group map exists in byData_, since inserts and remove() change all three
    // indexes together.
    for (const QString& key : *group)
        out << byData_.value(key).record;
    return out;
}

QList<Record> Cache::records() const {
    QList<Record> out;
    out.reserve(byAge_.size());
    for (const QString& key : byAge_)
        out << byData_.value(key).record;
    return out;
}

int Cache::sizeOf(const QString& name, quint16 type) const {
    return sizeOfGroup(groupKey(name, type));
}

int Cache::sizeOfGroup(const QString& group) const {
    const auto it = byGroup_.constFind(group);
    return it == byGroup_.constEnd() ? 0 : int(it->size());
}

void Cache::remove(QString dataKey) {
    const auto it = byData_.constFind(dataKey);
    if (it == byData_.constEnd())
        return;
    // The age and group are read from the entry before it is erased, which is why the hash entry
    // goes last. An emptied group is dropped so that sizeOfGroup() and find() see none.
    byAge_.remove(it->age);
    if (auto group = byGroup_.find(it->group); group != byGroup_.end()) {
        group->remove(it->age);
        if (group->isEmpty())
            byGroup_.erase(group);
    }
    byData_.erase(it);
}

void Cache::dropOldestOf(const QString& group) {
    const auto it = byGroup_.constFind(group);
    if (it != byGroup_.constEnd() && !it->isEmpty())
        remove(it->first());
}

} // namespace mdns
