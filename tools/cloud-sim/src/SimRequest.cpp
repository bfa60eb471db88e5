/*
 * Turns an incoming HTTP request into a plain copy and checks it against an operation's shape.
 * from copies method, path, query, headers, body and address. fromRequest then checks the media
 * type, the query names and the body members in that order. The first mismatch is written as a
 * reason through refusal. The members that pass are read back as text, flags or raw JSON values.
 */
#include "tools/cloud-sim/src/SimRequest.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace cloudsim {

namespace {

QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// '+' becomes a blank before percent decoding, so an encoded "%2B" still comes out as '+'.
QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

} // namespace

// The path is decoded while rawQuery stays encoded. Query items keep their order and any
// duplicates, which fromRequest then refuses.
SimRequest SimRequest::from(const QHttpServerRequest& request) {
    SimRequest r;
    r.method = methodName(request.method());
    const QUrl url = request.url();
    r.path = url.path(QUrl::FullyDecoded);
    r.rawQuery = url.query(QUrl::FullyEncoded);
    const QUrlQuery q(url);
    for (const auto& item : q.queryItems(QUrl::FullyDecoded))
        r.queryItems.append(item);
    r.headers = request.headers();
    r.body = request.body();
    r.remoteAddress = request.remoteAddress();
    return r;
}

// Returns the first match, ignoring case. An absent header and an empty one both give empty bytes,
// so hasHeader tells them apart.
QByteArray SimRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool SimRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Returns the first item with that exact, case-sensitive name.
std::optional<QString> SimRequest::query(const QString& name) const {
    for (const auto& item : queryItems)
        if (item.first == name)
            return item.second;
    return std::nullopt;
}

// "Application/JSON; charset=utf-8" gives "application/json".
QByteArray SimRequest::mediaType() const {
    const QByteArray type = header("Content-Type");
    const qsizetype semicolon = type.indexOf(';');
    return (semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower();
}

// Empty parts are skipped, and only the first '=' splits. "a=1&b&&c=x%3Dy" gives (a,1), (b,"") and
// (c,"x=y").
QList<QPair<QString, QString>> parseForm(const QByteArray& body) {
    QList<QPair<QString, QString>> out;
    for (const QByteArray& part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            out.append({formDecode(part), QString()});
        else
            out.append({formDecode(part.left(eq)), formDecode(part.mid(eq + 1))});
    }
    return out;
}

namespace {

QString kindName(SimShape::Kind kind) {
    switch (kind) {
    case SimShape::Kind::Text:
        return QStringLiteral("a text");
    case SimShape::Kind::Flag:
        return QStringLiteral("a boolean");
    case SimShape::Kind::Object:
        return QStringLiteral("an object");
    case SimShape::Kind::Array:
        return QStringLiteral("an array");
    }
    return QString();
}

// In a form, only Text and Flag can fit, and a flag must be the word true or false. In JSON the
// value's type must match its kind.
bool fits(const QJsonValue& v, SimShape::Kind kind, SimShape::Encoding encoding) {
    if (encoding == SimShape::Encoding::Json && v.isNull())
        return true; // a member sent without a value reads as absent
    if (encoding == SimShape::Encoding::Form) {
        // Form fields are all text; a boolean travels as its word.
        if (kind == SimShape::Kind::Flag)
            return v.toString() == u"true" || v.toString() == u"false";
        return kind == SimShape::Kind::Text;
    }
    switch (kind) {
    case SimShape::Kind::Text:
        return v.isString();
    case SimShape::Kind::Flag:
        return v.isBool();
    case SimShape::Kind::Object:
        return v.isObject();
    case SimShape::Kind::Array:
        return v.isArray();
    }
    return false;
}

} // namespace

// The content type must match the encoding even when the body is empty. Each query name must be
// listed and used at most once. refusal is written on every refusal, so it must not be null.
std::optional<SimParams> SimParams::fromRequest(const SimRequest& request, const SimShape& shape,
                                                QString* refusal) {
    const auto refuse = [refusal](const QString& why) -> std::optional<SimParams> {
        *refusal = why;
        return std::nullopt;
    };
    const QByteArray wanted = shape.encoding == SimShape::Encoding::Json
                                  ? QByteArrayLiteral("application/json")
                                  : QByteArrayLiteral("application/x-www-form-urlencoded");
    if (request.mediaType() != wanted)
        return refuse(
            QStringLiteral("content type \"%1\" where \"%2\" is expected")
                .arg(QString::fromLatin1(request.mediaType()), QString::fromLatin1(wanted)));

    QSet<QString> seen;
    for (const auto& [name, value] : request.queryItems) {
        const bool known = std::any_of(shape.query.cbegin(), shape.query.cend(),
                                       [&](const char* q) { return name == QLatin1String(q); });
        if (!known)
            return refuse(QStringLiteral("unknown query parameter \"%1\"").arg(name));
        if (seen.contains(name))
            return refuse(QStringLiteral("query parameter \"%1\" given twice").arg(name));
        seen.insert(name);
    }

    SimParams p;
    // An empty body gives no members, which is not refused.
    if (request.body.isEmpty())
        return p;
    if (shape.encoding == SimShape::Encoding::Form) {
        for (const auto& [k, v] : parseForm(request.body)) {
            // A form member given twice is refused here.
            if (p.members_.contains(k))
                return refuse(QStringLiteral("member \"%1\" given twice").arg(k));
            p.members_.insert(k, v);
        }
    } else {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return refuse(QStringLiteral("the body is not a JSON object"));
        p.members_ = doc.object();
    }
    // Each member present must be in the shape and fit its kind. Members the shape lists but the
    // body lacks are not refused.
    for (auto it = p.members_.constBegin(); it != p.members_.constEnd(); ++it) {
        const auto member =
            std::find_if(shape.body.cbegin(), shape.body.cend(), [&](const SimShape::Member& m) {
                return it.key() == QLatin1String(m.name);
            });
        if (member == shape.body.cend())
            return refuse(QStringLiteral("unknown member \"%1\"").arg(it.key()));
        if (!fits(it.value(), member->kind, shape.encoding))
            return refuse(
                QStringLiteral("member \"%1\" is not %2").arg(it.key(), kindName(member->kind)));
    }
    return p;
}

// Only a JSON string counts; null, absent or another type gives none.
std::optional<QString> SimParams::text(const QString& key) const {
    const QJsonValue v = members_.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

// A JSON boolean, or the text true or false as a form sends it; anything else, null included,
// gives none.
std::optional<bool> SimParams::flag(const QString& key) const {
    const QJsonValue v = members_.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.toString() == u"true")
        return true;
    if (v.toString() == u"false")
        return false;
    return std::nullopt;
}

} // namespace cloudsim
