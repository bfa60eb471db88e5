/*
 * Turns a proposed edit into the value a field accepts. A length formatter cuts or refuses edits
 * by grapheme count. A filtering formatter keeps or replaces regex matches and carries the
 * selection along. run chains formatters in list order and normalizes between steps, so each
 * formatter sees clamped offsets. Presets build shared formatter instances, and firstLengthLimit
 * finds a length limit in a chain by its dynamic type.
 */
#include "uikit/inputs/UITextInputFormatter.h"

#include <QTextBoundaryFinder>

// ---- length limit -------------------------------------------------------------

int UILengthLimitingFormatter::characterCount(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and each step reaches the end of one cluster, so "e" plus a combining
    // accent counts as 1 while its QString size is 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString UILengthLimitingFormatter::leftCharacters(const QString& text, int count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // Running out of boundaries before count clusters means the text is shorter than the
        // limit, so it is returned whole.
        if (next == -1)
            return text;
        end = int(next);
    }
    return text.left(end);
}

UITextEditingValue
UILengthLimitingFormatter::formatEditUpdate(const UITextEditingValue& oldValue,
                                            const UITextEditingValue& newValue) const {
    // A limit of zero or less means no limit at all.
    if (_maxLength <= 0 || characterCount(newValue.text) <= _maxLength)
        return newValue;
    // If the old text was exactly full with no selection, the edit is refused by returning the old
    // value. For example, with limit 3, old "abc" and new "abcd", the result stays "abc". With a
    // selection in the old value, the edit is cut instead.
    if (characterCount(oldValue.text) == _maxLength && oldValue.isCollapsed())
        return oldValue;
    const QString cut = leftCharacters(newValue.text, _maxLength);
    const int len = int(cut.size());
    // Offsets past the cut are clamped to its length: limit 3 and new "abcdef" with cursor 6 give
    // "abc" with cursor 3.
    return {cut, qMin(newValue.anchor(), len), qMin(newValue.cursor(), len)};
}

// ---- filtering ----------------------------------------------------------------

UIFilteringFormatter::UIFilteringFormatter(QRegularExpression pattern, bool allow,
                                           QString replacement)
    : _pattern(std::move(pattern)), _allow(allow), _replacement(std::move(replacement)) {}

UITextEditingValue
UIFilteringFormatter::formatEditUpdate(const UITextEditingValue&,
                                       const UITextEditingValue& newValue) const {
    // The old value is ignored, so the result depends only on the new one.
    return apply(newValue);
}

UITextEditingValue UIFilteringFormatter::apply(const UITextEditingValue& value) const {
    const QString& text = value.text;
    // Regions of the input that stay (kept) or go (replaced), in order.
    struct Region {
        int start, end;
        bool kept;
    };
    // The regions cover the text end to end without gaps. Stretches between matches get !_allow
    // and matches get _allow, so allow mode replaces the gaps and deny mode replaces the matches.
    QList<Region> regions;
    int pos = 0;
    auto it = _pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const int s = int(m.capturedStart()), e = int(m.capturedEnd());
        if (e == s)
            continue; // empty matches filter nothing
        if (s > pos)
            regions.append({pos, s, !_allow});
        regions.append({s, e, _allow});
        pos = e;
    }
    if (pos < text.size())
        regions.append({pos, int(text.size()), !_allow});

    QString out;
    const int anchor = value.anchor(), cursor = value.cursor();
    int newAnchor = -1, newCursor = -1;
    // Maps an offset into the first region whose closed range [start,end] holds it; the mapped>=0
    // test keeps the first hit, so an offset on a border goes to the earlier region. A kept region
    // moves the offset with its text. In a replaced region the offset snaps to the replacement's
    // start, or to its end when it sat at the region's end. For example, with digitsOnly, "a1b"
    // and cursor 3, the result is "1" with cursor 1.
    auto mapOffset = [&](int offset, int& mapped, const Region& r, int outStart) {
        if (mapped >= 0 || offset > r.end)
            return;
        if (offset < r.start)
            return;
        if (r.kept)
            mapped = outStart + (offset - r.start);
        else
            mapped = offset == r.end ? outStart + int(_replacement.size()) : outStart;
    };
    for (const Region& r : regions) {
        const int outStart = int(out.size());
        // Mapping runs before appending so that outStart is where this region's output begins.
        mapOffset(anchor, newAnchor, r, outStart);
        mapOffset(cursor, newCursor, r, outStart);
        if (r.kept)
            out += text.mid(r.start, r.end - r.start);
        else
            out += _replacement;
    }
    // Offsets that matched no region, as with empty text, go to the end of the output.
    if (newAnchor < 0)
        newAnchor = int(out.size());
    if (newCursor < 0)
        newCursor = int(out.size());
    return {out, newAnchor, newCursor};
}

// ---- presets ------------------------------------------------------------------

UIInputFormatter UIInputFilters::lengthLimit(int maxLength) {
    return std::make_shared<UILengthLimitingFormatter>(maxLength);
}

UIInputFormatter UIInputFilters::denyCjk() {
    static const QRegularExpression cjk(QStringLiteral("[\\x{4e00}-\\x{9fa5}]"));
    return deny(cjk);
}

UIInputFormatter UIInputFilters::digitsOnly() {
    static const QRegularExpression digits(QStringLiteral("[0-9]"));
    return allow(digits);
}

UIInputFormatter UIInputFilters::deny(const QRegularExpression& pattern,
                                      const QString& replacement) {
    return std::make_shared<UIFilteringFormatter>(pattern, false, replacement);
}

UIInputFormatter UIInputFilters::allow(const QRegularExpression& pattern,
                                       const QString& replacement) {
    return std::make_shared<UIFilteringFormatter>(pattern, true, replacement);
}

UITextEditingValue UIInputFilters::run(const UIInputFormatters& formatters,
                                       const UITextEditingValue& oldValue,
                                       const UITextEditingValue& newValue) {
    // The incoming value is normalized before the first formatter too, so even an empty list
    // returns clamped offsets; null entries are skipped.
    UITextEditingValue v = newValue.normalized();
    for (const auto& f : formatters)
        if (f)
            v = f->formatEditUpdate(oldValue, v).normalized();
    return v;
}

const UILengthLimitingFormatter*
UIInputFilters::firstLengthLimit(const UIInputFormatters& formatters) {
    for (const auto& f : formatters)
        if (auto* l = dynamic_cast<const UILengthLimitingFormatter*>(f.get()))
            return l;
    return nullptr;
}
