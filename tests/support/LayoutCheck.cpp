/*
 * Finds layout faults in a shown window by measuring live widgets against their own fonts'
 * metrics. clippedTexts sends each visible text-bearing widget to the cutText overload for its
 * class (UIText, QLabel, UIEditLine, UIRichTip). When that finds nothing, it also asks whether an
 * ancestor crops the widget, so each widget gets at most one message. outsideWindow and
 * overlappingRows check geometry only. Every check reports through describe, so its messages name
 * widgets the same way, in window coordinates.
 */
#include "tests/support/LayoutCheck.h"

#include "uikit/inputs/UIEditLine.h"
#include "uikit/richtip/UIRichTip.h"
#include "uikit/widgets/UIText.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace layoutcheck {

namespace {

constexpr qreal kSlack = 0.5; // sub-pixel rounding of advances and positions
// Less than a pixel of a glyph's antialiased edge past the box is not a cut.
constexpr qreal kInkSlack = 1.0;

// Places the widget in its window's coordinates, which every fault message reports in.
QRect inWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// Widgets of any other class give an empty string, so they never count as holding text. An empty
// edit line counts by its hint, because the hint is what it shows.
QString textOf(const QWidget* w) {
    if (auto* t = qobject_cast<const UIText*>(w))
        return t->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const UIEditLine*>(w))
        return e->text().isEmpty() ? e->hint() : e->text();
    if (auto* r = qobject_cast<const UIRichTip*>(w))
        return r->plainText();
    return {};
}

// Whitespace is dropped so that line breaks, which swallow spaces, do not make complete text look
// cut. Example: "a b" wrapped as "a ", "b" still matches.
QString squeezed(QString s) {
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// Within a scroll area's viewport content moves; the viewport clips it.
bool scrolledContent(const QWidget* w) {
    // Starts at the parent, so a scroll area's viewport itself is not counted as scrolled content.
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            if (area->viewport() == p)
                return true;
    return false;
}

// The part of `w` an ancestor cuts off (up to a scroll viewport or the window).
bool cutByAncestor(const QWidget* w) {
    // r stays w's own rectangle, and off adds up the positions of w and each ancestor below p, so
    // r.translated(off) is w in p's coordinates. Example: w at x=10, 100 wide, in a 105-wide
    // parent covers 10..109, which is past 0..104, so it is cut.
    QRect r = w->rect();
    QPoint off;
    for (const QWidget* c = w; c->parentWidget(); c = c->parentWidget()) {
        const QWidget* p = c->parentWidget();
        // Reaching a scroll viewport ends the walk uncut, because clipping there is how scrolling
        // works.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            if (area->viewport() == p)
                return false;
        off += c->pos();
        if (!p->rect().contains(r.translated(off)))
            return true;
        if (p->isWindow())
            break;
    }
    return false;
}

std::optional<QString> cutText(const UIText* t) {
    if (t->text().trimmed().isEmpty())
        return std::nullopt;
    if (t->overflow() == UITextOverflow::ellipsis)
        return std::nullopt; // elides on purpose
    // If the joined lines lack some of the text, a line limit dropped the rest.
    const QStringList lines = t->visibleLines(t->width());
    if (squeezed(lines.join(QString())) != squeezed(t->text()))
        return QStringLiteral("cut after %1 line(s)").arg(lines.size());
    const QFontMetricsF fm(t->effectiveFont());
    for (QString line : lines) {
        // A space at a break is not drawn.
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (fm.horizontalAdvance(line) > t->width() + kSlack)
            return QStringLiteral("line \"%1\" needs %2 px of %3")
                .arg(line)
                .arg(fm.horizontalAdvance(line))
                .arg(t->width());
    }
    // Ink of the first and the last line against the box, placed as drawn.
    const qreal lh = t->heightForWidth(t->width()) / qreal(qMax<qsizetype>(1, lines.size()));
    const qreal total = lh * lines.size();
    qreal y = 0;
    if (t->alignment() & Qt::AlignVCenter)
        y = (t->height() - total) / 2;
    else if (t->alignment() & Qt::AlignBottom)
        y = t->height() - total;
    const qreal glyphH = fm.ascent() + fm.descent();
    // Each line's glyph box is centred in its line height. Example: lh 18, ascent 12, descent 4 at
    // y 0 give a baseline at 1 + 12 = 13.
    const qreal firstBase = y + (lh - glyphH) / 2 + fm.ascent();
    const qreal lastBase = firstBase + lh * (lines.size() - 1);
    // tightBoundingRect is relative to the baseline, so its top is negative and lifts the first
    // line's ink above firstBase.
    const qreal top = firstBase + fm.tightBoundingRect(lines.first()).top();
    const qreal bottom = lastBase + fm.tightBoundingRect(lines.last()).bottom();
    if (top < -kInkSlack || bottom > t->height() + kInkSlack)
        return QStringLiteral("ink %1..%2 in a box %3 high").arg(top).arg(bottom).arg(t->height());
    return std::nullopt;
}

std::optional<QString> cutText(const QLabel* l) {
    // Rich text is skipped, since plain font metrics cannot measure it.
    if (l->text().trimmed().isEmpty() || l->textFormat() == Qt::RichText)
        return std::nullopt;
    const QRect cr = l->contentsRect();
    const QFontMetricsF fm(l->font());
    const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    // Measured in the contents rectangle with the label's own alignment and wrapping, so a
    // wrapping label is tested for height and a non-wrapping one for width.
    const QRectF need = fm.boundingRect(QRectF(cr), flags, l->text());
    if (need.width() > cr.width() + kSlack || need.height() > cr.height() + kSlack)
        return QStringLiteral("needs %1 x %2 of %3 x %4")
            .arg(need.width())
            .arg(need.height())
            .arg(cr.width())
            .arg(cr.height());
    return std::nullopt;
}

std::optional<QString> cutText(const UIEditLine* e) {
    const bool hint = e->text().isEmpty();
    // displayText is the form the field shows, for example masked characters.
    const QString shown = hint ? e->hint() : e->displayText();
    if (shown.trimmed().isEmpty())
        return std::nullopt;
    const QFontMetricsF fm(hint ? e->hintStyle().font() : e->font());
    const QMargins m = e->textMargins();
    // Room for text is the contents width minus the text margins on both sides.
    const int w = e->contentsRect().width() - m.left() - m.right();
    if (fm.horizontalAdvance(shown) > w + kSlack)
        return QStringLiteral("%1 needs %2 px of %3")
            .arg(hint ? QStringLiteral("hint") : QStringLiteral("text"))
            .arg(fm.horizontalAdvance(shown))
            .arg(w);
    // Only the ink's height is compared with the contents height, not where the ink sits in it.
    const qreal ink = fm.tightBoundingRect(shown).height();
    if (ink > e->contentsRect().height() + kInkSlack)
        return QStringLiteral("ink %1 high in %2").arg(ink).arg(e->contentsRect().height());
    return std::nullopt;
}

// A paragraph of spans wraps to its width: all of it must fit the height.
std::optional<QString> cutText(const UIRichTip* r) {
    if (r->plainText().trimmed().isEmpty())
        return std::nullopt;
    const int need = r->heightForWidth(r->width());
    if (need > r->height())
        return QStringLiteral("needs %1 px of height at its width, has %2")
            .arg(need)
            .arg(r->height());
    return std::nullopt;
}

} // namespace

QString describe(const QWidget* w) {
    const QRect r = inWindow(w);
    // Names start with the class, then #objectName, then up to 40 characters of text.
    QString s = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        s += QLatin1Char('#') + w->objectName();
    const QString text = textOf(w);
    if (!text.isEmpty())
        s += QStringLiteral(" \"%1\"").arg(text.left(40));
    // Only the nearest named ancestor below the window is added, skipping names that start with
    // qt_.
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            s += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) +
                 QLatin1Char('#') + p->objectName();
            break;
        }
    return s +
           QStringLiteral(" at %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QStringList clippedTexts(const QWidget* window) {
    QStringList out;
    // findChildren reaches every descendant, including hidden subtrees, so isVisible filters them
    // out.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        std::optional<QString> fault;
        // A zero-sized widget that holds text gets this one message and no further checks.
        if ((w->width() <= 0 || w->height() <= 0) && !textOf(w).trimmed().isEmpty()) {
            out << describe(w) + QStringLiteral(": no room at all");
            continue;
        }
        if (auto* t = qobject_cast<const UIText*>(w))
            fault = cutText(t);
        else if (auto* l = qobject_cast<const QLabel*>(w))
            fault = cutText(l);
        else if (auto* e = qobject_cast<const UIEditLine*>(w))
            fault = cutText(e);
        else if (auto* r = qobject_cast<const UIRichTip*>(w))
            fault = cutText(r);
        else
            continue;
        // The ancestor check runs only when the widget's own check passed, so a widget is never
        // reported twice.
        if (!fault && !textOf(w).trimmed().isEmpty() && cutByAncestor(w))
            fault = QStringLiteral("reaches past its parent");
        if (fault)
            out << describe(w) + QStringLiteral(": ") + *fault;
    }
    return out;
}

QStringList outsideWindow(const QWidget* window) {
    QStringList out;
    const QRect bounds = window->rect();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || w->width() <= 0 || w->height() <= 0)
            continue;
        // Widgets of nested windows and content inside scroll viewports are judged elsewhere or
        // not at all.
        if (w->window() != window || scrolledContent(w))
            continue;
        if (!bounds.contains(inWindow(w)))
            out << describe(w) + QStringLiteral(": outside the %1x%2 window")
                                     .arg(bounds.width())
                                     .arg(bounds.height());
    }
    return out;
}

QStringList overlappingRows(const QWidget* window) {
    QStringList out;
    for (const QBoxLayout* row : window->findChildren<QBoxLayout*>()) {
        if (!row->parentWidget() || !row->parentWidget()->isVisible())
            continue;
        QList<const QWidget*> cells;
        // Only widgets that are direct items of this layout are compared. Widgets in nested
        // layouts are compared within their own layout.
        for (int i = 0; i < row->count(); ++i)
            if (const QWidget* c = row->itemAt(i)->widget())
                if (c->isVisible() && c->width() > 0 && c->height() > 0)
                    cells << c;
        for (int i = 0; i < cells.size(); ++i)
            for (int j = i + 1; j < cells.size(); ++j) {
                // Cells of one layout share a parent widget, so their geometries share
                // coordinates. Each pair is tested once, since j > i.
                const QRect overlap = cells[i]->geometry() & cells[j]->geometry();
                if (!overlap.isEmpty())
                    out << describe(cells[i]) + QStringLiteral(" overlaps ") + describe(cells[j]);
            }
    }
    return out;
}

QStringList all(const QWidget* window) {
    // Faults come in this order: cut texts, then widgets outside the window, then overlaps.
    return clippedTexts(window) + outsideWindow(window) + overlappingRows(window);
}

} // namespace layoutcheck
