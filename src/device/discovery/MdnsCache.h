#pragma once

#include "device/discovery/MdnsMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

namespace mdns {

// How many records a cache holds at most.
struct CacheLimits {
    // Records of one name and type (a PTR name holds one per device).
    int perName = 256;
    int total = 4096;
};

// The records a querier has seen, bounded: any host on the link can answer
// from port 5353 with ever-new records, so the cache holds at most so many
// records of one name and type and so many in all, the oldest going first.
// Lookups and updates go through indexes, never through the whole cache.
class Cache {
public:
    using Limits = CacheLimits;

    explicit Cache(Limits limits = {});

    // Puts accepted records in: a record with TTL 0 (a goodbye) removes the
    // held record of the same data and is not kept; any other adds itself or
    // refreshes its copy (keeping its place), expiring `ttl` seconds after
    // `now`.  Gives how many held records were dropped to make room.
    int apply(const QList<Record>& records, const QDateTime& now);
    // The records of the name (any letter case) and type, oldest first.
    QList<Record> find(const QString& name, quint16 type) const;
    // Every record, oldest first.
    QList<Record> records() const;
    int size() const { return int(byData_.size()); }
    int sizeOf(const QString& name, quint16 type) const;
    const Limits& limits() const { return limits_; }

private:
    struct Held {
        Record record;
        quint64 age = 0; // order of arrival
        QString group;
    };
    void remove(QString dataKey);
    void dropOldestOf(const QString& group);
    int sizeOfGroup(const QString& group) const;

    Limits limits_;
    quint64 nextAge_ = 0;
    // By the record's data (name, type and data, whatever the TTL).
    QHash<QString, Held> byData_;
    // By name and type: age -> data key.
    QHash<QString, QMap<quint64, QString>> byGroup_;
    // Age -> data key, oldest first.
    QMap<quint64, QString> byAge_;
};

} // namespace mdns
