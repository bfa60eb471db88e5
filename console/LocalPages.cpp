#include "console/LocalPages.h"

#include "core/process/ConsoleProtocol.h"

#include <QFile>

namespace localpages {

QString text(const QString& name, const QString& language, const QStringList& fontFamilies) {
    const QString file =
        QStringLiteral(":/asset/html/") + name +
        (language == QStringLiteral("zh") ? QStringLiteral("_cn.html") : QStringLiteral(".html"));
    QFile page(file);
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    QString html = QString::fromUtf8(page.readAll());
    // The pages are loaded as text, so their common look is put in here.
    QFile style(QStringLiteral(":/asset/html/pages.css"));
    if (style.open(QIODevice::ReadOnly)) {
        // The program's own face, so the pages read like the rest of it.
        QStringList families;
        for (QString family : fontFamilies) {
            family.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
            families << QLatin1Char('"') + family + QLatin1Char('"');
        }
        const QString font = QStringLiteral(":root { --kit-font: ") +
                             families.join(QStringLiteral(", ")) + QStringLiteral("; }\n");
        html.replace(QStringLiteral("/* shared */"), font + QString::fromUtf8(style.readAll()));
    }
    return html;
}

QString writeDocument(const QString& pageText) {
    return QStringLiteral("document.open();\ndocument.write(") +
           consoleproto::scriptLiteral(pageText) + QStringLiteral(");\ndocument.close();\n");
}

} // namespace localpages
