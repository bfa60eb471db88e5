#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// One notification of the event bus: a name and an optional payload.
class Event {
public:
    QString name;
    // Invalid when the poster gave no payload.
    QVariant data;

    bool hasData() const { return data.isValid(); }

    // The payload as T; none when it is absent or holds another type (no conversion, so a
    // text "true" never reads as a bool).
    template <typename T> std::optional<T> value() const {
        if (!data.isValid() || data.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return data.value<T>();
    }
};
