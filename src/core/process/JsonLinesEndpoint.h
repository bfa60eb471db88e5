#pragma once

#include "core/process/JsonLines.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Our end of a JSON-lines stream, the program's or a helper's: objects go out
// one a line, the bytes that come in are cut into objects.  How the bytes
// travel, and where a dropped line is told of, is the side's own.
class JsonLinesEndpoint : public QObject {
    Q_OBJECT
public:
    enum class Drop { Overlong, Unreadable };

    void send(const QJsonObject& object) { write(jsonlines::encode(object)); }

signals:
    void objectReceived(const QJsonObject& object);

protected:
    // `name` is what the side's diagnostics are named after.
    JsonLinesEndpoint(QString name, qsizetype maxLineBytes, QObject* parent);
    ~JsonLinesEndpoint() override;

    const QString& name() const { return name_; }
    // Hands on, in order, the objects `bytes` complete.  False when a
    // receiver deleted us meanwhile (the rest is dropped).
    bool take(const QByteArray& bytes);
    virtual void write(const QByteArray& line) = 0;
    virtual void dropped(Drop drop) = 0;

private:
    QString name_;
    jsonlines::LineSplitter splitter_;
};
