/*
 * Shows one paragraph of styled spans in a QTextDocument and maps mouse and keyboard input back to
 * the spans. splitMarked turns marked text into spans; the constructor builds the document once,
 * tagging each span's characters with its index, and adds a focusable link widget for each acting
 * span. Layout is lazy: layoutFor sets the text width only when it changes. Painting, hit tests
 * and span rectangles call it at the widget's width first, because heightForWidth and sizeHint
 * leave the document laid out at whatever width they were asked about.
 */
#include "uikit/richtip/UIRichTip.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocusable.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace {
// Stored on each span's character format with the span's index, so spanAt can read which span a
// point is over.
constexpr int kSpanProperty = QTextFormat::UserProperty + 1;

// A span's style over the paragraph's root style: what it leaves unset comes
// from the root.
UITextStyle over(const UITextStyle& style, const UITextStyle& root) {
    // Only family, color and height are filled from the root; any other field keeps the span's own
    // value.
    UITextStyle s = style;
    if (s.family.isEmpty())
        s.family = root.family;
    if (!s.color)
        s.color = root.color;
    if (!s.height)
        s.height = root.height;
    return s;
}

// A marked word found in the text. info points into the markers passed to splitMarked and is only
// used during that call; position is the index of the opening marker.
struct AutoKey {
    QString word;
    QString marker;
    const KeyInfo* info;
    int position;
};
} // namespace

// Each marker is scanned on its own, pairing copies left to right without overlap; the keys are
// then ordered by position, and the text between them becomes plain spans. For example
// "a$$$$b$$$$c" with the marker "$$$$" gives "a", the active "b" and "c".
QList<TipInfo> UIRichTip::splitMarked(const QString& text, const UIRichTipMarkers& markers) {
    QList<AutoKey> keys;
    for (const auto& [m, info] : markers) {
        if (m.isEmpty())
            continue; // an empty marker would pair with itself everywhere
        const int len = int(m.size());
        int s = 0;
        for (;;) {
            const int i = int(text.indexOf(m, s));
            if (i < 0)
                break;
            const int j = int(text.indexOf(m, i + len));
            if (j < 0)
                break; // a lone marker stays in the text
            keys.append({text.mid(i + len, j - i - len), m, &info, i});
            s = j + len;
        }
    }
    // No pair found: the whole text, lone markers included, is one plain span.
    if (keys.isEmpty())
        return {TipInfo{text, std::nullopt, {}}};
    std::stable_sort(keys.begin(), keys.end(),
                     [](const AutoKey& a, const AutoKey& b) { return a.position < b.position; });

    QList<TipInfo> spans;
    QString rest = text;
    for (const AutoKey& k : keys) {
        const QString pattern = k.marker + k.word + k.marker;
        const qsizetype at = rest.indexOf(pattern);
        const QString before = at < 0 ? rest : rest.left(at);
        if (!before.isEmpty())
            spans.append({before, std::nullopt, {}});
        // Copies, so the span's action no longer needs the markers list or this key.
        const auto onTap = k.info->onTap;
        const QString word = k.word;
        // The span's action is always set, so the word is active and drawn in the active style
        // even when the marker has no action; acts records whether it does anything.
        spans.append({word, k.info->style,
                      [onTap, word] {
                          if (onTap)
                              onTap(word);
                      },
                      bool(onTap)});
        // rest restarts from the original text just past this word's closing marker: in the
        // example, position 1 plus 1 plus 8 gives "c".
        rest = text.mid(k.position + k.word.size() + 2 * k.marker.size());
    }
    if (!rest.isEmpty())
        spans.append({rest, std::nullopt, {}});
    return spans;
}

UIRichTip* UIRichTip::autoTip(const QString& text, const UIRichTipMarkers& markers,
                              std::optional<UITextStyle> style, const Options& options,
                              QWidget* parent) {
    return new UIRichTip(splitMarked(text, markers), std::move(style), options, parent);
}

UIRichTip::UIRichTip(QList<TipInfo> tips, std::optional<UITextStyle> style, const Options& options,
                     QWidget* parent)
    : QWidget(parent), _tips(std::move(tips)), _style(std::move(style)), _opts(options),
      _doc(std::make_unique<QTextDocument>()) {
    if (!options.key.isEmpty())
        setObjectName(options.key);
    _padding = options.padding.value_or(QMargins(options.paddingLeft, options.paddingTop,
                                                 options.paddingRight, options.paddingBottom));
    // Move events then arrive without a pressed button, so mouseMoveEvent can switch the cursor
    // over active spans.
    setMouseTracking(true);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    rebuildDocument();
    // Every link is a Tab stop of its own, in reading order, that the keys
    // follow as a click would: a widget over the link's first line, which
    // leaves the mouse to the tip.
    for (int i = 0; i < _tips.size(); ++i) {
        if (!_tips[i].isActive() || !_tips[i].acts || _tips[i].text.isEmpty())
            continue;
        auto* link = new QWidget(this);
        link->setObjectName(QStringLiteral("UIRichTipLink"));
        // Clicks pass through to the tip, whose own press and release handlers run the action.
        link->setAttribute(Qt::WA_TransparentForMouseEvents);
        UIFocusable::make(
            link,
            [this, i] {
                const auto action = _tips[i].onTap; // the action may delete this tip
                action();
            },
            QAccessible::Link, 4);
        const QString word = _tips[i].text;
        UIAccessible::setName(link, [word] { return word; });
        _links.append({i, link});
    }
    setAccessibleName(plainText());
    placeLinks();
}

UIRichTip::~UIRichTip() = default;

UITextStyle UIRichTip::baseStyle() const {
    return over(_style.value_or(UITextStyles::tip()), UITextStyles::tip());
}

UITextStyle UIRichTip::activeStyle() const {
    return over(_opts.activeStyle.value_or(UITextStyles::tipPrimary()), UITextStyles::tip());
}

UITextStyle UIRichTip::styleOf(int index) const {
    if (index < 0 || index >= _tips.size())
        return baseStyle();
    const TipInfo& t = _tips[index];
    // A span's own style comes first, then the active style for a span with an action, else the
    // base style; all are completed from the tip style.
    if (t.style)
        return over(*t.style, UITextStyles::tip());
    return t.isActive() ? activeStyle() : baseStyle();
}

QString UIRichTip::plainText() const {
    QString s;
    for (const TipInfo& t : _tips)
        s += t.text;
    return s;
}

QString UIRichTip::renderedText() const {
    return _doc->toPlainText();
}

bool UIRichTip::hasAnchors() const {
    for (QTextBlock b = _doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return true;
    return false;
}

void UIRichTip::rebuildDocument() {
    _doc->clear();
    _doc->setDocumentMargin(0);
    _doc->setUndoRedoEnabled(false);
    QTextOption opt = _doc->defaultTextOption();
    opt.setAlignment(_opts.textAlign);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _doc->setDefaultTextOption(opt);
    _doc->setDefaultFont(UITextStyles::tip().font());

    QTextCursor cursor(_doc.get());
    QTextBlockFormat block;
    block.setAlignment(_opts.textAlign);
    cursor.setBlockFormat(block);
    _spanStart.clear();
    for (int i = 0; i < _tips.size(); ++i) {
        const UITextStyle st = styleOf(i);
        QTextCharFormat fmt;
        fmt.setFont(st.font());
        fmt.setForeground(st.color.value_or(UIColor::secondaryText()));
        fmt.setProperty(kSpanProperty, i);
        // The position before the insert is where the span starts; spanRect reads it back.
        _spanStart.append(cursor.position());
        // insertText takes the characters as they are: no markup, no links.
        cursor.insertText(_tips[i].text, fmt);
    }
    updateGeometry();
    update();
}

void UIRichTip::layoutFor(int width) const {
    // The text wraps inside the horizontal padding; a widget narrower than the padding lays out at
    // width 0.
    const qreal w = qMax(0, width - _padding.left() - _padding.right());
    // Adding 1 to both sides keeps the comparison working at 0, where qFuzzyCompare fails; the
    // document is only relaid out when the width really changes.
    if (!qFuzzyCompare(_doc->textWidth() + 1, w + 1))
        _doc->setTextWidth(w);
}

QPointF UIRichTip::documentOrigin() const {
    return QPointF(_padding.left(), _padding.top());
}

int UIRichTip::heightForWidth(int width) const {
    // A layout asks at the width it has; a tip of a fixed or capped width is
    // laid out at its own.
    width = qBound(minimumWidth(), width, maximumWidth());
    layoutFor(width);
    // For example a document 37.2 px tall with padding 5 above and 0 below gives 38 + 5 = 43.
    return qCeil(_doc->size().height()) + _padding.top() + _padding.bottom();
}

QSize UIRichTip::sizeHint() const {
    const qreal natural = _doc->idealWidth();
    // The widest unwrapped line plus padding, capped at 360; the height is then taken at that
    // width.
    const int w = qMin(qCeil(natural) + _padding.left() + _padding.right(), 360);
    return {w, heightForWidth(w)};
}

QSize UIRichTip::minimumSizeHint() const {
    return {_padding.left() + _padding.right(), heightForWidth(width() > 0 ? width() : 200)};
}

void UIRichTip::resizeEvent(QResizeEvent*) {
    layoutFor(width());
    placeLinks();
}

void UIRichTip::placeLinks() {
    // Each stop covers its span's first line, grown by 2 px on the sides and 1 px above and below,
    // and cut to the tip.
    for (const auto& [index, link] : _links)
        link->setGeometry(spanRect(index).adjusted(-2, -1, 2, 1).toAlignedRect() & rect());
}

void UIRichTip::paintEvent(QPaintEvent*) {
    layoutFor(width());
    QPainter p(this);
    p.setClipRect(rect()); // overflow is clipped
    p.translate(documentOrigin());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, UIColor::secondaryText());
    _doc->documentLayout()->draw(&p, ctx);
}

int UIRichTip::spanAt(const QPointF& pos) const {
    layoutFor(width());
    // A point over no span's characters yields a format without the index property, and so -1.
    const QTextFormat f = _doc->documentLayout()->formatAt(pos - documentOrigin());
    if (!f.hasProperty(kSpanProperty))
        return -1;
    return f.property(kSpanProperty).toInt();
}

QRectF UIRichTip::spanRect(int index) const {
    if (index < 0 || index >= _tips.size() || _tips[index].text.isEmpty())
        return {};
    layoutFor(width());
    const int start = _spanStart[index];
    const QTextBlock block = _doc->findBlock(start);
    const QTextLayout* layout = block.layout();
    if (!layout)
        return {};
    const int inBlock = start - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    // Clipped to the end of that line, so a wrapped span reports only its first line: a span from
    // 10 of length 30 on a line ending at 25 covers 10 to 25.
    const int end =
        qMin<int>(inBlock + int(_tips[index].text.size()), line.textStart() + line.textLength());
    const qreal x1 = line.cursorToX(inBlock);
    const qreal x2 = line.cursorToX(end);
    const QPointF origin = documentOrigin() +
                           _doc->documentLayout()->blockBoundingRect(block).topLeft() +
                           layout->position();
    return QRectF(origin.x() + qMin(x1, x2), origin.y() + line.y(), qAbs(x2 - x1), line.height());
}

void UIRichTip::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const int i = spanAt(e->position());
    _pressed = (i >= 0 && _tips[i].isActive()) ? i : -1;
    if (_pressed < 0)
        e->ignore(); // plain text leaves the click to what lies beneath
}

void UIRichTip::mouseReleaseEvent(QMouseEvent* e) {
    // Taken and cleared before the action runs, so a deleted or reused tip holds no stale press.
    const int pressed = _pressed;
    _pressed = -1;
    if (e->button() != Qt::LeftButton || pressed < 0) {
        e->ignore();
        return;
    }
    // A click counts only when the release lands on the same span the press did.
    if (spanAt(e->position()) == pressed) {
        const auto action = _tips[pressed].onTap; // the action may delete this tip
        action();
    }
}

void UIRichTip::mouseMoveEvent(QMouseEvent* e) {
    const int i = spanAt(e->position());
    // Active spans include marked words whose marker has no action, so these also show the hand.
    if (i >= 0 && _tips[i].isActive())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(e);
}

void UIRichTip::leaveEvent(QEvent* e) {
    unsetCursor();
    QWidget::leaveEvent(e);
}
