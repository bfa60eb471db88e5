#pragma once

#include <QObject>
#include <QString>

namespace l10n {

// Announces that S::current() now reads in another locale, so screens can rebuild.
class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void languageChanged(const QString& localeName);
};

} // namespace l10n
