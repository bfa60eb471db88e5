#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace mdns {

enum RecordType : quint16 { typeA = 1, typePtr = 12, typeTxt = 16, typeSrv = 33 };
constexpr quint16 classIn = 1;
constexpr quint16 mdnsPort = 5353;

// One resource record of an answer, with the parts of the types the scan
// reads (PTR, SRV, TXT); other types keep only their header.
struct Record {
    QString name;
    quint16 type = 0;
    quint16 rrClass = 0; // without the cache-flush bit
    quint32 ttl = 0;
    QString ptrName;      // PTR: the domain name pointed to
    quint16 priority = 0; // SRV
    quint16 weight = 0;
    quint16 port = 0;
    QString target;
    QStringList txt;   // TXT: one entry per character string
    QDateTime expires; // set by the client when received

    // The TXT strings joined by "\n".
    QString text() const { return txt.join(QLatin1Char('\n')); }
    // "TXT{name: ..., expires: ..., text: ...}" and likewise for the others.
    QString describe() const;
};

struct Message {
    quint16 id = 0;
    quint16 flags = 0;
    bool isResponse() const { return flags & 0x8000; }
    struct Question {
        QString name;
        quint16 type = 0;
        quint16 qClass = 0;
    };
    QList<Question> questions;
    QList<Record> records; // answers, authority and additional, in order
};

// A received packet; nullopt with `error` set when it is malformed.
std::optional<Message> parse(const QByteArray& packet, QString* error = nullptr);
// A network of this host: an interface address and its prefix length.
struct LocalNetwork {
    QHostAddress address;
    int prefixLength = 0;
};

// What a querier may take from a received packet (RFC 6762): nothing unless
// it is a response sent from port 5353 by an address on one of `networks`;
// of its records only those of class IN (the cache-flush bit already
// stripped by parse).
QList<Record> acceptedRecords(const Message& m, const QHostAddress& sender, quint16 senderPort,
                              const QList<LocalNetwork>& networks);

// A standard multicast question (class IN, QU bit clear) for `name`.
QByteArray buildQuery(const QString& name, quint16 type);
// The name as sent: a trailing ".local" added when missing.
QString fullName(const QString& name);

} // namespace mdns
