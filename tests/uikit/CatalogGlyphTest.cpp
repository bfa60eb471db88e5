// Every character a catalog can put on screen has a real glyph in the fonts
// the kit's text resolves to: its own family or the toolkit's fallbacks.  A
// machine without a font for a script draws boxes; this fails there.
#include "uikit/theme/UITextStyles.h"

#include <QFile>
#include <QGlyphRun>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

QList<char32_t> catalogCharacters(const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QJsonObject catalog = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_FALSE(catalog.isEmpty()) << file.toStdString();
    QSet<char32_t> seen;
    for (auto it = catalog.begin(); it != catalog.end(); ++it)
        for (char32_t c : it.value().toString().toUcs4())
            if (!QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control &&
                QChar::category(c) != QChar::Other_Format)
                seen.insert(c);
    QList<char32_t> out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end());
    return out;
}

// The fonts that draw `c` in `font`, as the text layout picks them; empty
// when some glyph of it is the missing-glyph box.
QStringList drawingFamilies(char32_t c, const QFont& font) {
    const QString text = QString::fromUcs4(&c, 1);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return {};
        if (!raw.supportsCharacter(c))
            return {};
        families << raw.familyName();
    }
    return families;
}

} // namespace

TEST(CatalogGlyphTest, EveryCatalogCharacterHasAGlyphInTheKitFonts) {
    for (const char* name : {"intl_en.json", "intl_zh.json"}) {
        const QList<char32_t> chars = catalogCharacters(
            QStringLiteral(TESSARO_SOURCE_DIR "/src/l10n/catalogs/") + QLatin1String(name));
        ASSERT_GT(chars.size(), 40) << name;
        // The weights the kit draws with.
        for (int weight : {400, 500}) {
            const QFont font = UITextStyles::kit(14, weight).font();
            QString missing;
            QSet<QString> used;
            for (char32_t c : chars) {
                const QStringList families = drawingFamilies(c, font);
                if (families.isEmpty())
                    missing += QString::fromUcs4(&c, 1);
                for (const QString& f : families)
                    used.insert(f);
            }
            EXPECT_TRUE(missing.isEmpty())
                << name << " weight " << weight << ": " << missing.size()
                << " characters without a glyph in " << font.families().join(", ").toStdString()
                << " or its fallbacks: " << missing.left(60).toStdString();
            std::cout << name << " weight " << weight << ": " << chars.size()
                      << " characters drawn by "
                      << QStringList(used.begin(), used.end()).join(", ").toStdString() << "\n";
        }
    }
}
