#pragma once

#include "cloud/http/Method.h"
#include "cloud/http/ParamMap.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <optional>

// One request as the hooks see it.  Headers are kept apart so that nothing
// that only reads the options (the request logger) can see the token.
struct RequestOptions {
    Method method = Method::GET;
    QString path;
    QUrl uri; // base URL + path + query
    std::optional<ParamMap> body;
    std::optional<ParamMap> query;
    bool isJson = true;
    QByteArray contentType;
};
