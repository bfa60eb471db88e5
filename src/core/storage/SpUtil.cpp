/*
 * Preference store kept as one JSON object file and mirrored in values_. open() loads it, keeping
 * only booleans, strings, ints and string lists, and moves a damaged file aside. Each put or
 * remove builds a new map and passes it to flush(), which writes the whole file through
 * PrivateFile and adopts the map only on success, so memory matches disk. While open_ is false,
 * every put and remove gives false and stores nothing. Getters give a default for a missing key or
 * one of another type.
 */
#include "core/storage/SpUtil.h"

#include "core/Paths.h"
#include "core/log/LogData.h"
#include "core/storage/PrivateFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <limits>

namespace {

// One stored value from its JSON form; an invalid QVariant when the type is
// not one the store keeps.
QVariant fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return value.toString();
    // Only whole numbers within int range are kept. Example: 3.0 becomes 3. For 2.5, toInteger()
    // gives 0, which differs from 2.5, so the entry is dropped. 3e9 is whole but above INT_MAX, so
    // it is dropped too.
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        if (static_cast<double>(i) != d || i < std::numeric_limits<int>::min() ||
            i > std::numeric_limits<int>::max())
            return {};
        return static_cast<int>(i);
    }
    // One non-string element drops the whole entry; an empty array gives an empty list.
    case QJsonValue::Array: {
        QStringList list;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString())
                return {};
            list.append(element.toString());
        }
        return list;
    }
    default:
        return {};
    }
}

// Any type other than bool, int or string list is written as its toString() text.
QJsonValue toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    default:
        return value.toString();
    }
}

} // namespace

SpUtil::SpUtil() {
    open();
}

bool SpUtil::isOpen() const {
    return open_;
}

void SpUtil::open() {
    // Cleared first, so a reopen never keeps old values, and the store counts as closed until a
    // branch below succeeds.
    values_.clear();
    open_ = false;
    const QString path = Paths::preferencesFile();
    // Without the folder, the store stays closed: puts fail and getters find nothing.
    if (!Paths::ensureDir(QFileInfo(path).absolutePath())) {
        LogData::addLog(QStringLiteral("Preference store: cannot create its folder; settings "
                                       "are not kept"),
                        LogType::local);
        return;
    }
    const QFileInfo info(path);
    // A dangling symlink does not exist but is a link, so it goes on to the read path, fails there
    // and is moved aside.
    if (!info.exists() && !info.isSymLink()) {
        open_ = true;
        return;
    }

    QString problem;
    QFile file(path);
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot be read (%1)").arg(file.errorString());
    } else {
        bytes = file.readAll();
        // A read can fail after a successful open; that also counts as damage.
        if (file.error() != QFileDevice::NoError)
            problem = QStringLiteral("cannot be read (%1)").arg(file.errorString());
        file.close();
    }

    QVariantMap loaded;
    if (problem.isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            problem = QStringLiteral("is not valid JSON (%1 at offset %2)")
                          .arg(parseError.errorString())
                          .arg(parseError.offset);
        } else if (!doc.isObject()) {
            problem = QStringLiteral("is not a JSON object");
        } else {
            const QJsonObject object = doc.object();
            QStringList dropped;
            // Entries of an unknown type are dropped one by one; the rest of the file still loads.
            for (auto it = object.begin(); it != object.end(); ++it) {
                const QVariant v = fromJson(it.value());
                if (v.isValid())
                    loaded.insert(it.key(), v);
                else
                    dropped.append(it.key());
            }
            if (!dropped.isEmpty())
                LogData::addLog(QStringLiteral("Preference store: entries of an unknown type "
                                               "ignored: %1")
                                    .arg(dropped.join(QStringLiteral(", "))),
                                LogType::local);
        }
    }

    if (problem.isEmpty()) {
        values_ = loaded;
        open_ = true;
        return;
    }

    // Keep the damaged file for inspection and start with an empty store.
    const QString aside =
        path + QStringLiteral(".corrupt-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (QFile::rename(path, aside)) {
        LogData::addLog(QStringLiteral("Preference store %1; kept as %2, starting empty")
                            .arg(problem, QFileInfo(aside).fileName()),
                        LogType::local);
        // After a successful move, the store is writable and starts empty.
        open_ = true;
    } else {
        // Writing now would overwrite the damaged file: stay closed instead.
        LogData::addLog(QStringLiteral("Preference store %1 and cannot be moved aside; "
                                       "settings are not kept in this run")
                            .arg(problem),
                        LogType::local);
    }
}

bool SpUtil::flush(const QVariantMap& next) {
    if (!open_)
        return false;
    const QString path = Paths::preferencesFile();
    const QString dir = QFileInfo(path).absolutePath();
    // The folder is recreated if it vanished after open().
    if (!QFileInfo::exists(dir) && !Paths::ensureDir(dir))
        return false;
    // A value put again as it stands costs no write (and no sync) of the file.
    if (next == values_ && QFileInfo(path).isFile())
        return true;

    QJsonObject object;
    for (auto it = next.begin(); it != next.end(); ++it)
        object.insert(it.key(), toJson(it.value()));

    const QString error =
        PrivateFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!error.isEmpty()) {
        LogData::addLog(QStringLiteral("Preference store: write failed (%1)").arg(error),
                        LogType::local);
        return false;
    }
    // Adopted only after the write succeeded; on failure, values_ keeps the map that is on disk.
    values_ = next;
    return true;
}

// The type must match exactly. Example: a stored string "5" gives none here and 0 from getInt().
std::optional<QString> SpUtil::getString(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

int SpUtil::getInt(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd() || it->typeId() != QMetaType::Int)
        return 0;
    return it->toInt();
}

bool SpUtil::getBool(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd() || it->typeId() != QMetaType::Bool)
        return false;
    return it->toBool();
}

// An empty string is never stored; it removes the key.
bool SpUtil::putString(const QString& key, const std::optional<QString>& value) {
    if (!value || value->isEmpty())
        return remove(key);
    QVariantMap next = values_;
    next.insert(key, *value);
    return flush(next);
}

// None removes the key, but 0 is stored as a value.
bool SpUtil::putInt(const QString& key, std::optional<int> value) {
    if (!value)
        return remove(key);
    QVariantMap next = values_;
    next.insert(key, *value);
    return flush(next);
}

// Always stored, false included; removal goes through remove().
bool SpUtil::putBool(const QString& key, bool value) {
    QVariantMap next = values_;
    next.insert(key, value);
    return flush(next);
}

// An absent key succeeds without writing; a closed store fails even then.
bool SpUtil::remove(const QString& key) {
    if (!open_)
        return false;
    if (!values_.contains(key))
        return true;
    QVariantMap next = values_;
    next.remove(key);
    return flush(next);
}

// An empty list removes the key. Each object is stored as its compact JSON text in a string list.
bool SpUtil::putObjectList(const QString& key, const QList<QJsonObject>& list) {
    if (list.isEmpty())
        return remove(key);
    QStringList texts;
    texts.reserve(list.size());
    for (const QJsonObject& element : list)
        texts.append(QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact)));
    QVariantMap next = values_;
    next.insert(key, texts);
    return flush(next);
}

// None for a missing key or one of another type. Example: texts {"{\"a\":1}", "x"} give [{a:1},
// {}] and log one damaged entry.
std::optional<QList<QJsonObject>> SpUtil::getObjectList(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd() || it->typeId() != QMetaType::QStringList)
        return std::nullopt;
    const QStringList texts = it->toStringList();
    QList<QJsonObject> out;
    out.reserve(texts.size());
    int damaged = 0;
    for (const QString& text : texts) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            // Keeps the positions; the caller's converter rejects the empty map.
            ++damaged;
            out.append(QJsonObject());
            continue;
        }
        out.append(doc.object());
    }
    if (damaged > 0)
        LogData::addLog(
            QStringLiteral("Preference %1: %2 entries are not JSON objects").arg(key).arg(damaged),
            LogType::local);
    return out;
}
