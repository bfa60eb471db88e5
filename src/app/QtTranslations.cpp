#include "app/QtTranslations.h"

#include "core/log/LogData.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

// Installed once; the language's own translator is swapped behind it, so a
// change of language reaches the widgets once, through the caller, and not
// again through the events an installation sends.
class Forwarding final : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        return current ? current->translate(context, source, disambiguation, n) : QString();
    }
    bool isEmpty() const override { return !current || current->isEmpty(); }

    std::unique_ptr<QTranslator> current;
};

Forwarding& forwarding() {
    static Forwarding* f = [] {
        auto* t = new Forwarding;
        t->setParent(QCoreApplication::instance()); // goes with the application
        QCoreApplication::installTranslator(t);
        return t;
    }();
    return *f;
}

} // namespace

bool QtTranslations::apply(const QString& localeName) {
    Forwarding& f = forwarding();
    auto next = std::make_unique<QTranslator>();
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!next->load(QLocale(localeName), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        f.current.reset();
        if (!localeName.startsWith(QLatin1String("en")))
            LogData::addLog(QStringLiteral("no Qt translation for ") + localeName +
                            QStringLiteral(" in ") + dir);
        return false;
    }
    f.current = std::move(next);
    return true;
}
