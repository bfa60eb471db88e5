#pragma once

#include <QObject>
#include <QString>

// The object a page's window.chrome.webview.postMessage reaches over the web
// channel.  It only hands the text on.
class WebViewBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QString& message) { emit messagePosted(message); }

signals:
    void messagePosted(const QString& message);
};
