#pragma once

#include <QByteArray>

// The request method; the name of each value is the verb sent.
enum class Method { GET, POST, PUT, DELETE };

inline QByteArray methodName(Method method) {
    switch (method) {
    case Method::GET:
        return QByteArrayLiteral("GET");
    case Method::POST:
        return QByteArrayLiteral("POST");
    case Method::PUT:
        return QByteArrayLiteral("PUT");
    case Method::DELETE:
        return QByteArrayLiteral("DELETE");
    }
    return QByteArrayLiteral("GET");
}
