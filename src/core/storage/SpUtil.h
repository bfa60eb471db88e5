#pragma once

#include "base/ServiceHost.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// The preference store: strings, integers, booleans and string lists under
// text keys, kept in one JSON file in the application data folder and written
// through atomically on every change.
class SpUtil {
public:
    // The run's store (a ServiceHost service): opened when it is made, on the first call;
    // later calls give the same instance.
    static SpUtil& getInstance() { return ServiceHost::get<SpUtil>(); }

    // Opens the store from its file now.
    SpUtil();

    bool isOpen() const;

    std::optional<QString> getString(const QString& key) const;
    int getInt(const QString& key) const;
    bool getBool(const QString& key) const;

    // Each write goes to disk before it returns; false when it could not be
    // stored (the file on disk is then unchanged).
    bool putString(const QString& key, const std::optional<QString>& value);
    bool putInt(const QString& key, std::optional<int> value);
    bool putBool(const QString& key, bool value);
    bool remove(const QString& key);
    // Stores one JSON text per element; an empty list removes the key.
    bool putObjectList(const QString& key, const QList<QJsonObject>& list);
    std::optional<QList<QJsonObject>> getObjectList(const QString& key) const;

    template <typename T>
    std::optional<QList<T>> getObjList(const QString& key,
                                       const std::function<T(const QJsonObject&)>& convert) const {
        auto maps = getObjectList(key);
        if (!maps)
            return std::nullopt;
        QList<T> out;
        out.reserve(maps->size());
        for (const auto& m : *maps)
            out.append(convert(m));
        return out;
    }

private:
    void open();
    bool flush(const QVariantMap& next);

    QVariantMap values_;
    bool open_ = false;
};
