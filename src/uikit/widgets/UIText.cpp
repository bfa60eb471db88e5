/*
 * Draws plain text that wraps at word boundaries or anywhere, line by line. layoutLines splits the
 * text at newlines, wraps each paragraph with QTextLayout and stops at the line cap; visibleLines
 * adds an ellipsis to the last line when text was cut; paintEvent draws the result, each line in a
 * row of lineHeight. sizeHint measures paragraphs unwrapped, while heightForWidth wraps at the
 * given width. A style, when set, takes the place of the widget's font and text colour.
 */
#include "uikit/widgets/UIText.h"

#include "uikit/widgets/UIAccessible.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

UIText::UIText(const QString& text, std::optional<UITextStyle> style, QWidget* parent)
    : QWidget(parent), _text(text), _style(std::move(style)) {
    // The mouse passes through, so a row's button under the text gets the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts then ask the height at the width they give.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void UIText::setText(const QString& text) {
    // Same text: no relayout, repaint or accessibility notice.
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
    UIAccessible::wordsChanged();
}

void UIText::setTextStyle(std::optional<UITextStyle> style) {
    _style = std::move(style);
    updateGeometry();
    update();
}

void UIText::setMaxLines(int lines) {
    // A negative cap becomes 0, which means no cap.
    _maxLines = qMax(0, lines);
    updateGeometry();
    update();
}

void UIText::setOverflow(UITextOverflow overflow) {
    // Overflow and alignment only change painting, not size, so the geometry is kept.
    _overflow = overflow;
    update();
}

void UIText::setAlignment(Qt::Alignment alignment) {
    _align = alignment;
    update();
}

QFont UIText::effectiveFont() const {
    return _style ? _style->font() : font();
}

QColor UIText::effectiveColor() const {
    if (_style && _style->color)
        return *_style->color;
    return palette().color(QPalette::WindowText);
}

qreal UIText::lineHeight() const {
    if (_style && _style->height)
        return _style->fontSize * *_style->height;
    return QFontMetricsF(effectiveFont()).lineSpacing();
}

QList<UIText::Line> UIText::layoutLines(qreal width, bool* truncated) const {
    QList<Line> out;
    *truncated = false;
    const QFont f = effectiveFont();
    // Each newline starts a paragraph; an empty paragraph still takes one line.
    const QStringList paragraphs = _text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString& para = paragraphs[p];
        QList<Line> mine;
        if (para.isEmpty()) {
            mine.append({QString(), QString()});
        } else {
            QTextLayout layout(para, f);
            QTextOption opt;
            opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(opt);
            layout.beginLayout();
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                // At least 1 px, so a zero width still lays out one character or so per line.
                line.setLineWidth(qMax<qreal>(1, width));
                // Each line keeps the rest of its paragraph from its start, for an ellipsis.
                mine.append(
                    {para.mid(line.textStart(), line.textLength()), para.mid(line.textStart())});
            }
            layout.endLayout();
        }
        for (int i = 0; i < mine.size(); ++i) {
            // The cap is checked before each added line, so text is marked cut only when a line
            // exists beyond the cap.
            if (_maxLines > 0 && out.size() == _maxLines) {
                *truncated = true;
                return out;
            }
            Line l = mine[i];
            // What follows this line, for an ellipsis on the last one.
            for (int q = p + 1; q < paragraphs.size(); ++q)
                l.rest += QLatin1Char(' ') + paragraphs[q];
            out.append(l);
        }
    }
    return out;
}

QStringList UIText::visibleLines(int width) const {
    bool truncated = false;
    const QList<Line> lines = layoutLines(width, &truncated);
    QStringList res;
    const QFontMetricsF fm(effectiveFont());
    for (int i = 0; i < lines.size(); ++i) {
        const bool lastShown = i == lines.size() - 1;
        if (lastShown && truncated && _overflow == UITextOverflow::ellipsis) {
            // The ellipsis line is drawn from all that follows, with whitespace runs collapsed; if
            // that fits, such as when only empty paragraphs follow, the line's own text gets the
            // ellipsis.
            QString t = fm.elidedText(lines[i].rest.simplified(), Qt::ElideRight, width);
            // A rest that fits still needs the mark that text was cut.
            if (!t.endsWith(QChar(0x2026)))
                t = fm.elidedText(lines[i].text + QChar(0x2026), Qt::ElideRight, width);
            res.append(t);
        } else if (_maxLines == 1 && !truncated && _overflow == UITextOverflow::ellipsis &&
                   fm.horizontalAdvance(lines[i].text) > width) {
            res.append(fm.elidedText(lines[i].text, Qt::ElideRight, width));
        } else {
            res.append(lines[i].text);
        }
    }
    return res;
}

QSize UIText::sizeHint() const {
    const QFontMetricsF fm(effectiveFont());
    qreal w = 0;
    const QStringList paragraphs = _text.split(QLatin1Char('\n'));
    int lines = 0;
    for (const QString& para : paragraphs) {
        // Width is the widest unwrapped paragraph, and the line count stops at the cap:
        // "ab\ncd\nef" with a cap of 2 asks for 2 lines; 1 px is added to the rounded width.
        w = qMax(w, fm.horizontalAdvance(para));
        ++lines;
        if (_maxLines > 0 && lines >= _maxLines)
            break;
    }
    return {qCeil(w) + 1, qCeil(lineHeight() * qMax(1, lines))};
}

QSize UIText::minimumSizeHint() const {
    // May shrink: long text wraps, ellipsises or is cut.
    return {0, qCeil(lineHeight())};
}

int UIText::heightForWidth(int width) const {
    // A layout asks at the width it has; a text of a fixed or capped width is
    // laid out at its own.
    width = qBound(minimumWidth(), width, maximumWidth());
    bool truncated = false;
    // At least one line, so empty text keeps one line's height.
    const int n = qMax<qsizetype>(1, layoutLines(width, &truncated).size());
    return qCeil(lineHeight() * n);
}

void UIText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = effectiveFont();
    p.setFont(f);
    p.setPen(effectiveColor());
    const QFontMetricsF fm(f);
    const QStringList lines = visibleLines(width());
    const qreal lh = lineHeight();
    const qreal total = lh * lines.size();
    qreal y = 0;
    // Top by default; centred or bottom alignment moves the whole block.
    if (_align & Qt::AlignVCenter)
        y = (height() - total) / 2;
    else if (_align & Qt::AlignBottom)
        y = height() - total;
    // Unless overflow is visible, nothing is drawn outside the widget.
    if (_overflow != UITextOverflow::visible)
        p.setClipRect(rect());
    const qreal glyphH = fm.ascent() + fm.descent();
    for (const QString& line : lines) {
        // The glyph box is centred in each line: line height 21, ascent 13, descent 3 puts the
        // baseline 15.5 px below the line's top.
        const qreal baseline = y + (lh - glyphH) / 2 + fm.ascent();
        const qreal lw = fm.horizontalAdvance(line);
        qreal x = 0;
        if (_align & Qt::AlignHCenter)
            x = (width() - lw) / 2;
        else if (_align & Qt::AlignRight)
            x = width() - lw;
        p.drawText(QPointF(x, baseline), line);
        y += lh;
    }
}

void UIText::changeEvent(QEvent* e) {
    // Without a style the font and colour come from the widget, so a change to either resizes and
    // repaints.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}
