#include "SimRequest.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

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

QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

} // namespace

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

std::optional<QString> SimRequest::query(const QString& name) const {
    for (const auto& item : queryItems)
        if (item.first == name)
            return item.second;
    return std::nullopt;
}

bool SimRequest::isForm() const {
    return header("Content-Type").toLower().contains("application/x-www-form-urlencoded");
}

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

std::optional<SimParams> SimParams::fromRequest(const SimRequest& request) {
    SimParams p;
    if (request.body.trimmed().isEmpty())
        return p;
    if (request.isForm()) {
        for (const auto& [k, v] : parseForm(request.body))
            p.members_.insert(k, v);
        return p;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    p.members_ = doc.object();
    return p;
}

std::optional<QString> SimParams::text(const QString& key) const {
    const QJsonValue v = members_.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

std::optional<bool> SimParams::flag(const QString& key) const {
    const QJsonValue v = members_.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isString()) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"1")
            return true;
        if (s == u"false" || s == u"0")
            return false;
    }
    if (v.isDouble())
        return v.toDouble() != 0;
    return std::nullopt;
}

} // namespace cloudsim
