// Build-time generator: checks the two message catalogs against each other and writes the
// accessor S (one member per read key, so a misspelt key does not compile) and the tables
// that compile both catalogs into the program.
//
// tessaro_l10n_gen --en intl_en.json --zh intl_zh.json --unread unread_keys.txt
//                  --header-template S.h.in --source-template S.cpp.in --out DIR

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace {

// Occurrences of this marker are counted without overlap, and each text must hold an even number
// of them, the same number as its English text.
const QString kMarker = QStringLiteral("$$$$");

// One parsed catalog text. For a fixed text, part1 holds all of it and part2 stays empty; with a
// placeholder, "Hello {name}!" splits into part1 "Hello ", placeholder "name" and part2 "!".
struct Text {
    QString part1;
    QString part2;
    QString placeholder; // empty for a fixed text
    int markers = 0;
};

using Catalog = QMap<QString, Text>; // QMap keeps keys in ascending code order

// Every check appends here and carries on, so one run reports every problem; main writes nothing
// when any check failed.
QStringList g_errors;

void fail(const QString& where, const QString& what) {
    g_errors.append(where + QStringLiteral(": ") + what);
}

// A file that cannot be opened is recorded as an error and yields none.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(path, QStringLiteral("cannot read: ") + file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

int countMarkers(const QString& text) {
    int count = 0;
    // The search resumes after the whole marker, so "$$$$$$$$" counts 2 and "$$$$$$" counts 1.
    for (qsizetype at = text.indexOf(kMarker); at >= 0; at = text.indexOf(kMarker, at + 4))
        ++count;
    return count;
}

// QJsonDocument silently keeps one of two equal keys; catch that in the raw text.
void checkDuplicateKeys(const QString& path, const QByteArray& raw) {
    // Captures every quoted string that is followed by a colon, with escapes left as written; in
    // well-formed JSON only keys match.
    static const QRegularExpression keyPattern(QStringLiteral(R"re("((?:[^"\\]|\\.)*)"\s*:)re"));
    QHash<QString, int> seen;
    auto it = keyPattern.globalMatch(QString::fromUtf8(raw));
    while (it.hasNext()) {
        const QString key = it.next().captured(1);
        // Reporting on the second sighting gives one error per key, however often the key repeats.
        if (++seen[key] == 2)
            fail(path, QStringLiteral("duplicate key ") + key);
    }
}

std::optional<Text> parseText(const QString& where, const QString& value) {
    static const QRegularExpression placeholderPattern(
        QStringLiteral(R"(\{([A-Za-z][A-Za-z0-9]*)\})"));
    // Rejects C0 controls (tab and newline included), DEL and C1 controls, while no-break space
    // passes; with no line breaks, each text fits the one-line comment that commentText writes.
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
            (c.unicode() >= 0x80 && c.unicode() < 0xa0)) {
            fail(
                where,
                QStringLiteral("control character U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            return std::nullopt;
        }
    }
    Text text;
    text.markers = countMarkers(value);
    // An odd count fails the text; "a $$$$ b" holds 1.
    if (text.markers % 2 != 0) {
        fail(where, QStringLiteral("odd number of \"$$$$\" markers"));
        return std::nullopt;
    }
    QList<QRegularExpressionMatch> found;
    auto it = placeholderPattern.globalMatch(value);
    while (it.hasNext())
        found.append(it.next());
    // A text may hold at most one {name} placeholder, starting with a letter, because each
    // generated accessor takes at most one argument.
    if (found.size() > 1) {
        fail(where, QStringLiteral("more than one argument placeholder"));
        return std::nullopt;
    }
    if (found.isEmpty()) {
        text.part1 = value;
    } else {
        text.placeholder = found.first().captured(1);
        text.part1 = value.left(found.first().capturedStart());
        text.part2 = value.mid(found.first().capturedEnd());
    }
    // Braces outside the one placeholder fail the text: "{1}" does not match the placeholder
    // pattern, and "{{x}}" leaves "{" and "}" behind.
    if ((text.part1 + text.part2).contains(u'{') || (text.part1 + text.part2).contains(u'}')) {
        fail(where, QStringLiteral("stray brace outside an argument placeholder"));
        return std::nullopt;
    }
    return text;
}

std::optional<Catalog> loadCatalog(const QString& path) {
    // The fixed prefixes and the character set keep every key a valid C++ identifier, since main
    // emits each read key as a member function of S.
    static const QRegularExpression keyPattern(
        QStringLiteral("^(account|appSettings|base|bind|device|error)_[A-Za-z0-9_]+$"));
    const auto raw = readFile(path);
    if (!raw)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*raw, &parseError);
    // Parse and shape failures give no catalog. The member errors below are recorded and skipped
    // instead, so a partly filled catalog is still returned for cross-checking while main refuses
    // to write.
    if (parseError.error != QJsonParseError::NoError) {
        fail(path, QStringLiteral("invalid JSON at offset %1: %2")
                       .arg(parseError.offset)
                       .arg(parseError.errorString()));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        fail(path, QStringLiteral("top level is not an object"));
        return std::nullopt;
    }
    // Runs only on JSON that parsed, so duplicates are reported together with the member errors.
    checkDuplicateKeys(path, *raw);
    Catalog catalog;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString where = path + QStringLiteral(" ") + it.key();
        if (!keyPattern.match(it.key()).hasMatch()) {
            fail(where, QStringLiteral("not a message key"));
            continue;
        }
        if (!it.value().isString()) {
            fail(where, QStringLiteral("value is not a text"));
            continue;
        }
        if (const auto text = parseText(where, it.value().toString()))
            catalog.insert(it.key(), *text);
    }
    return catalog;
}

std::optional<QStringList> loadKeyList(const QString& path) {
    const auto raw = readFile(path);
    if (!raw)
        return std::nullopt;
    QStringList keys;
    // One key per line; trimmed() also drops the CR of CRLF files, and blank lines and lines
    // starting with "#" after trimming are skipped.
    for (const QString& line : QString::fromUtf8(*raw).split(u'\n')) {
        const QString key = line.trimmed();
        if (!key.isEmpty() && !key.startsWith(u'#'))
            keys.append(key);
    }
    return keys;
}

// Walks the Chinese keys only. Each must exist in English with the same placeholder name and
// marker count, because the generated accessor takes its parameter name and its parts from the
// English entry.
void crossCheck(const Catalog& en, const Catalog& zh, const QString& zhPath) {
    for (auto it = zh.begin(); it != zh.end(); ++it) {
        const QString where = zhPath + QStringLiteral(" ") + it.key();
        const auto english = en.constFind(it.key());
        if (english == en.constEnd()) {
            fail(where, QStringLiteral("key missing from the English catalog"));
            continue;
        }
        if (english->placeholder != it->placeholder)
            fail(where, QStringLiteral("argument placeholder differs from English ({%1} vs {%2})")
                            .arg(it->placeholder, english->placeholder));
        if (english->markers != it->markers)
            fail(where, QStringLiteral("%1 \"$$$$\" markers, English has %2")
                            .arg(it->markers)
                            .arg(english->markers));
    }
}

// A char16_t literal that keeps every character exact whatever the source encoding.
QString cppLiteral(const QString& text) {
    QString out = QStringLiteral("u\"");
    for (const char32_t c : text.toUcs4()) {
        if (c == U'"' || c == U'\\') {
            out += u'\\';
            out += QChar(char16_t(c));
        } else if (c >= 0x20 && c < 0x7f) {
            out += QChar(char16_t(c));
        } else if (c <= 0xffff) {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        }
    }
    out += u'"';
    return out;
}

QString commentText(const Text& text) {
    // A trailing backslash would splice the next line into the comment.
    QString shown = text.part1;
    // Rebuilds the text as written, with the placeholder in braces, for the comment above each S
    // member; no-break spaces become a visible <nbsp> tag.
    if (!text.placeholder.isEmpty())
        shown += QStringLiteral("{") + text.placeholder + QStringLiteral("}") + text.part2;
    shown.replace(QChar(0xa0), QStringLiteral("<nbsp>"));
    shown.replace(u'\\', QStringLiteral("<backslash>"));
    return shown;
}

QString tableOf(const QString& name, const Catalog& catalog) {
    // One row per key as {key, part1, part2, has placeholder}, in QMap's ascending key order, so
    // an unchanged catalog gives byte-identical output.
    QString out = QStringLiteral("const RawEntry k%1[] = {\n").arg(name);
    for (auto it = catalog.begin(); it != catalog.end(); ++it) {
        out +=
            QStringLiteral("    {%1, %2, %3, %4},\n")
                .arg(cppLiteral(it.key()), cppLiteral(it->part1), cppLiteral(it->part2),
                     it->placeholder.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
    }
    out += QStringLiteral("};\n\n");
    return out;
}

bool writeIfChanged(const QString& path, const QString& content) {
    const QByteArray bytes = content.toUtf8();
    QFile existing(path);
    // Identical content is left untouched, so the file's timestamp stays and files depending on it
    // are not rebuilt.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    existing.close();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(path, QStringLiteral("cannot write: ") + file.errorString());
        return false;
    }
    return true;
}

// A marker is a comment line of its own ("// @NAME@"), once, so that the template
// stays C++ that clang-format can check; the whole line is replaced.
// False when the template has no such line.
bool replaceMarkerLine(QString& text, const QString& marker, const QString& lines) {
    // Matches the whole marker line including its newline, so the replacement must bring its own
    // line endings; escape() keeps the marker's characters literal. Only the first matching line
    // is replaced.
    static const QString kLine = QStringLiteral("^[ \\t]*// %1[ \\t]*(?:\\n|$)");
    const QRegularExpression pattern(kLine.arg(QRegularExpression::escape(marker)),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    // Replaced by position: the lines may hold backslashes.
    text.replace(m.capturedStart(), m.capturedLength(), lines);
    return true;
}

std::optional<QString> fillTemplate(const QString& path, const QString& marker,
                                    const QString& body) {
    const auto raw = readFile(path);
    if (!raw)
        return std::nullopt;
    QString text = QString::fromUtf8(*raw);
    if (!replaceMarkerLine(text, marker, body)) {
        fail(path, QStringLiteral("template lacks the line // ") + marker);
        return std::nullopt;
    }
    // The notice line is optional, and a template without it is kept as is. The notice ends in
    // "\n" to replace the newline the match consumed.
    replaceMarkerLine(text, QStringLiteral("@GENERATED_NOTICE@"),
                      QStringLiteral("// Generated by tessaro_l10n_gen from %1 and the message "
                                     "catalogs; edit those instead.\n")
                          .arg(QFileInfo(path).fileName()));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QHash<QString, QString> options;
    // Arguments are read as option/value pairs; a lone trailing argument is ignored, and a
    // repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2)
        options.insert(QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
    const QStringList required{"--en", "--zh", "--unread", "--header-template", "--source-template",
                               "--out"};
    for (const QString& option : required) {
        if (!options.contains(option)) {
            std::fprintf(stderr, "tessaro_l10n_gen: missing option %s\n", qPrintable(option));
            // Missing options exit with 2 before any file is read, while failed checks exit with
            // 1.
            return 2;
        }
    }

    // All three inputs are loaded even when one fails, so the errors of every file are reported
    // together.
    const auto en = loadCatalog(options["--en"]);
    const auto zh = loadCatalog(options["--zh"]);
    const auto unread = loadKeyList(options["--unread"]);
    if (en && zh)
        crossCheck(*en, *zh, options["--zh"]);
    // Each unread key must name an English key; such keys get no accessor but still appear in both
    // tables.
    if (en && unread) {
        for (const QString& key : *unread) {
            if (!en->contains(key))
                fail(options["--unread"], QStringLiteral("unknown key ") + key);
        }
    }
    // Any recorded error or missing input stops the run here, before anything is written.
    if (!g_errors.isEmpty() || !en || !zh || !unread) {
        for (const QString& error : std::as_const(g_errors))
            std::fprintf(stderr, "tessaro_l10n_gen: %s\n", error.toUtf8().constData());
        return 1;
    }

    const QSet<QString> unreadKeys(unread->begin(), unread->end());
    QString declarations;
    QString definitions;
    QString accessorList;
    // Iterates the English keys in ascending order, so the declarations, definitions and
    // accessorKeys come out in the same order on every run.
    for (auto it = en->begin(); it != en->end(); ++it) {
        if (unreadKeys.contains(it.key()))
            continue;
        const QString& key = it.key();
        declarations += QStringLiteral("    // %1\n").arg(commentText(*it));
        accessorList += QStringLiteral("        QStringLiteral(\"%1\"),\n").arg(key);
        // A fixed text becomes a member with no argument. "base_hi": "Hello {name}!" becomes
        // base_hi(const QString& name), which returns textWithArgument(u"base_hi", u"Hello ",
        // name, u"!").
        if (it->placeholder.isEmpty()) {
            declarations += QStringLiteral("    QString %1() const;\n").arg(key);
            definitions += QStringLiteral("QString S::%1() const { return text(%2, %3); }\n")
                               .arg(key, cppLiteral(key), cppLiteral(it->part1));
        } else {
            declarations += QStringLiteral("    QString %1(const QString& %2) const;\n")
                                .arg(key, it->placeholder);
            definitions += QStringLiteral("QString S::%1(const QString& %2) const {\n"
                                          "    return textWithArgument(%3, %4, %2, %5);\n"
                                          "}\n")
                               .arg(key, it->placeholder, cppLiteral(key), cppLiteral(it->part1),
                                    cppLiteral(it->part2));
        }
    }

    const QString outDir = options["--out"];
    // Creates the output directory together with any missing parents.
    QDir().mkpath(outDir);
    const auto header = fillTemplate(options["--header-template"],
                                     QStringLiteral("@S_DECLARATIONS@"), declarations);
    const auto source =
        fillTemplate(options["--source-template"], QStringLiteral("@S_DEFINITIONS@"), definitions);
    // The tables are written only when both templates were filled, so all three outputs appear
    // together, and each is rewritten only when its content changed.
    if (header && source) {
        QString data = QStringLiteral("// Generated by tessaro_l10n_gen from the message catalogs; "
                                      "edit those instead.\n"
                                      "#include \"l10n/CatalogData.h\"\n\n"
                                      "namespace l10n {\n\nnamespace {\n\n");
        data += tableOf(QStringLiteral("En"), *en);
        data += tableOf(QStringLiteral("Zh"), *zh);
        // Exposes the two tables as spans, and accessorKeys as the keys that have an S member.
        data += QStringLiteral("} // namespace\n\n"
                               "std::span<const RawEntry> rawCatalogEn() { return kEn; }\n"
                               "std::span<const RawEntry> rawCatalogZh() { return kZh; }\n\n"
                               "const QStringList& accessorKeys() {\n"
                               "    static const QStringList keys{\n");
        data += accessorList;
        data += QStringLiteral("    };\n    return keys;\n}\n\n} // namespace l10n\n");
        writeIfChanged(outDir + QStringLiteral("/S.h"), *header);
        writeIfChanged(outDir + QStringLiteral("/S.cpp"), *source);
        writeIfChanged(outDir + QStringLiteral("/CatalogData.cpp"), data);
    }
    // Errors left at this point come from filling templates or writing files, and they still make
    // the exit status 1.
    for (const QString& error : std::as_const(g_errors))
        std::fprintf(stderr, "tessaro_l10n_gen: %s\n", error.toUtf8().constData());
    return g_errors.isEmpty() ? 0 : 1;
}
