#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

// A connection that ends with its owner's own part.  Qt drops a receiver's
// connections only in ~QObject, after ~QWidget has deleted the children: a
// focus change made by that deletion would still reach a handler whose
// object is half gone.  Held as a member, this disconnects before the base
// destructors run.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(QMetaObject::Connection c) : _c(std::move(c)) {}
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ScopedConnection(ScopedConnection&& other) noexcept : _c(std::exchange(other._c, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            QObject::disconnect(_c);
            _c = std::exchange(other._c, {});
        }
        return *this;
    }
    ~ScopedConnection() { QObject::disconnect(_c); }

private:
    QMetaObject::Connection _c;
};
