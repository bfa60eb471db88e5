/*
 * Encodes mDNS queries and decodes received packets. A Reader reads big-endian integers and
 * compressed names, moving a position held by the caller. parse() uses it to walk the header, the
 * questions and all three record sections, decoding PTR, SRV and TXT data and skipping other types
 * by length. acceptedRecords() keeps only class-IN records from on-link responses sent from the
 * mDNS port.
 */
#include "device/discovery/MdnsMessage.h"

#include <QtEndian>

namespace mdns {

namespace {

class Reader {
public:
    // The Reader keeps a reference to the bytes, so it must not outlive the array it reads.
    explicit Reader(const QByteArray& data) : _d(data) {}

    bool u16(int& pos, quint16& out) const {
        // A short read returns false and leaves both pos and out unchanged.
        if (pos < 0 || pos + 2 > _d.size())
            return false;
        out = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(_d.constData()) + pos);
        pos += 2;
        return true;
    }
    bool u32(int& pos, quint32& out) const {
        if (pos < 0 || pos + 4 > _d.size())
            return false;
        out = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(_d.constData()) + pos);
        pos += 4;
        return true;
    }
    // A domain name at `pos` with compression; `pos` moves past it in place.
    bool name(int& pos, QString& out) const {
        QStringList labels;
        int p = pos;
        int jumps = 0;
        bool jumped = false;
        int total = 0;
        for (;;) {
            if (p < 0 || p >= _d.size())
                return false;
            const quint8 len = quint8(_d.at(p));
            // When the top two bits are set, the byte starts a 14-bit compression pointer to an
            // earlier offset.
            if ((len & 0xC0) == 0xC0) {
                if (p + 1 >= _d.size())
                    return false;
                const int target = ((len & 0x3F) << 8) | quint8(_d.at(p + 1));
                // Only the first pointer moves pos, to just past its two bytes. For example, 3,
                // "foo" and then a pointer give "foo" joined to the name at the target, with pos
                // after the pointer.
                if (!jumped)
                    pos = p + 2;
                jumped = true;
                // Pointers only go backwards; a bounded count stops loops.
                if (target >= p || ++jumps > 64)
                    return false;
                p = target;
                continue;
            }
            if (len & 0xC0)
                return false; // reserved label types
            if (len == 0) {
                if (!jumped)
                    pos = p + 1;
                break;
            }
            if (p + 1 + len > _d.size())
                return false;
            // Each label counts its length byte too, and the 255 limit is checked as labels
            // accumulate.
            total += len + 1;
            if (total > 255)
                return false;
            labels << QString::fromUtf8(_d.constData() + p + 1, len);
            p += 1 + len;
        }
        out = labels.join(QLatin1Char('.'));
        return true;
    }

private:
    const QByteArray& _d;
};

void putName(QByteArray& out, const QString& name) {
    for (const QString& label : name.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        // Labels are cut to 63 bytes, the DNS maximum. Empty labels from leading, trailing or
        // doubled dots are skipped.
        const QByteArray l = label.toUtf8().left(63);
        out.append(char(l.size()));
        out.append(l);
    }
    out.append('\0');
}

void putU16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

QString typeName(quint16 type) {
    switch (type) {
    case typePtr:
        return QStringLiteral("PTR");
    case typeSrv:
        return QStringLiteral("SRV");
    case typeTxt:
        return QStringLiteral("TXT");
    case typeA:
        return QStringLiteral("A");
    // Other types show as TYPE followed by their number.
    default:
        return QStringLiteral("TYPE%1").arg(type);
    }
}

} // namespace

QString Record::describe() const {
    QString data;
    if (type == typePtr)
        data = QStringLiteral(", domainName: ") + ptrName;
    else if (type == typeSrv)
        data = QStringLiteral(", target: %1, port: %2, priority: %3, weight: %4")
                   .arg(target)
                   .arg(port)
                   .arg(priority)
                   .arg(weight);
    else if (type == typeTxt)
        data = QStringLiteral(", text: ") + text();
    return typeName(type) + QStringLiteral("{name: ") + name + QStringLiteral(", expiration: ") +
           expires.toLocalTime().toString(Qt::ISODateWithMs) + data;
}

QString fullName(const QString& name) {
    QString n = name;
    // Trailing dots are stripped before the suffix test: "printer." becomes "printer.local", while
    // "Printer.LOCAL" stays as it is.
    while (n.endsWith(QLatin1Char('.')))
        n.chop(1);
    if (!n.endsWith(QLatin1String(".local"), Qt::CaseInsensitive))
        n += QStringLiteral(".local");
    return n;
}

QByteArray buildQuery(const QString& name, quint16 type) {
    QByteArray out;
    putU16(out, 0); // id
    putU16(out, 0); // flags: standard query
    // One question, and below it no answer, authority or additional records.
    putU16(out, 1);
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, 0);
    putName(out, fullName(name));
    putU16(out, type);
    putU16(out, 1); // IN, multicast answer wanted
    return out;
}

std::optional<Message> parse(const QByteArray& packet, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<Message> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const Reader r(packet);
    int pos = 0;
    Message m;
    quint16 counts[4] = {};
    if (!r.u16(pos, m.id) || !r.u16(pos, m.flags))
        return fail(QStringLiteral("short header"));
    for (quint16& c : counts)
        if (!r.u16(pos, c))
            return fail(QStringLiteral("short header"));
    for (int i = 0; i < counts[0]; ++i) {
        Message::Question q;
        if (!r.name(pos, q.name) || !r.u16(pos, q.type) || !r.u16(pos, q.qClass))
            return fail(QStringLiteral("bad question"));
        // The top bit of a question's class is the mDNS unicast-response flag, not part of the
        // class.
        q.qClass &= 0x7FFF;
        m.questions << q;
    }
    // Answer, authority and additional records are parsed alike into one list.
    const int records = counts[1] + counts[2] + counts[3];
    for (int i = 0; i < records; ++i) {
        Record rec;
        quint16 len = 0;
        if (!r.name(pos, rec.name) || !r.u16(pos, rec.type) || !r.u16(pos, rec.rrClass) ||
            !r.u32(pos, rec.ttl) || !r.u16(pos, len))
            return fail(QStringLiteral("bad record header"));
        // In a record the top bit is the cache-flush flag. Masking it lets such records pass the
        // class-IN test in acceptedRecords().
        rec.rrClass &= 0x7FFF;
        const int end = pos + len;
        if (end > packet.size())
            return fail(QStringLiteral("record data past the end"));
        int p = pos;
        switch (rec.type) {
        case typePtr:
            // The check p > end catches a name whose in-place bytes run past the record's declared
            // length.
            if (!r.name(p, rec.ptrName) || p > end)
                return fail(QStringLiteral("bad PTR data"));
            break;
        case typeSrv:
            if (!r.u16(p, rec.priority) || !r.u16(p, rec.weight) || !r.u16(p, rec.port) ||
                !r.name(p, rec.target) || p > end)
                return fail(QStringLiteral("bad SRV data"));
            break;
        case typeTxt:
            // TXT data is a run of length-prefixed strings, and zero-length strings are dropped.
            while (p < end) {
                const int n = quint8(packet.at(p));
                if (p + 1 + n > end)
                    return fail(QStringLiteral("bad TXT data"));
                if (n > 0)
                    rec.txt << QString::fromUtf8(packet.constData() + p + 1, n);
                p += 1 + n;
            }
            break;
        default:
            break;
        }
        // Reading always resumes at the declared end, whatever the data parser consumed. Records
        // of unknown types keep only their header fields.
        pos = end;
        m.records << rec;
    }
    return m;
}

QList<Record> acceptedRecords(const Message& m, const QHostAddress& sender, quint16 senderPort,
                              const QList<LocalNetwork>& networks) {
    if (!m.isResponse() || senderPort != mdnsPort)
        return {};
    bool onLink = false;
    for (const LocalNetwork& n : networks)
        if (sender.isInSubnet(n.address, n.prefixLength)) {
            onLink = true;
            break;
        }
    // With no local networks, nothing is accepted.
    if (!onLink)
        return {};
    QList<Record> out;
    for (const Record& r : m.records)
        if (r.rrClass == classIn)
            out << r;
    return out;
}

} // namespace mdns
