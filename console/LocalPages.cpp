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

namespace {
// The keyboard starts on the page's first control, as on the program's own
// pages, and Tab goes round the controls: past the last one the engine
// would rest on the bare document, a stop a screen reader hears nothing of.
const char kKeyboardScript[] = R"JS(
(function () {
  function stops() {
    var all = document.querySelectorAll('button, a[href], input, select, textarea, [tabindex]');
    return Array.prototype.filter.call(all, function (e) {
      return !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0;
    });
  }
  var first = stops()[0];
  if (first) first.focus();
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
    var s = stops();
    if (!s.length) return;
    var at = s.indexOf(document.activeElement);
    var next = e.shiftKey ? (at <= 0 ? s.length - 1 : at - 1) : (at + 1) % s.length;
    e.preventDefault();
    // Round to the same control: focused afresh, so a reader hears the stop.
    if (s[next] === document.activeElement) s[next].blur();
    s[next].focus();
  }, true);
})();
)JS";
} // namespace

QString writeDocument(const QString& pageText) {
    return QStringLiteral("document.open();\ndocument.write(") +
           consoleproto::scriptLiteral(pageText) + QStringLiteral(");\ndocument.close();\n") +
           QString::fromLatin1(kKeyboardScript);
}

} // namespace localpages
