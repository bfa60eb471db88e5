/*
 * Registers the bundled Material Icons font from the Qt resources once and builds QFonts in its
 * family; family() caches the name, and font() reads it on each call.
 */
#include "uikit/icons/UIIconFont.h"

#include "core/log/LogData.h"

#include <QFontDatabase>
#include <QStringList>

QString UIIconFont::family() {
    // Computed once in a function-local static, and a failed load is cached too, so the log line
    // is written only once.
    static const QString name = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/tessaro/uikit/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            LogData::addLog(QStringLiteral("[uikit] icon font could not be loaded"),
                            LogType::local);
            return QString();
        }
        return families.first();
    }();
    return name;
}

QFont UIIconFont::font(qreal pixelSize) {
    QFont f;
    const QString fam = family();
    if (!fam.isEmpty())
        f.setFamilies({fam});
    // Rounds to whole pixels with a floor of 1: 0.4 gives 1 and 17.6 gives 18.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    // NoFontMerging keeps Qt from filling a missing glyph from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}
