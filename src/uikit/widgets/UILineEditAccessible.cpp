#include "uikit/widgets/UILineEditAccessible.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <algorithm>
#include <optional>

namespace {

// A hidden text as a reader may have it: a mark for each character of a
// password, nothing of a field that shows nothing.
QString hiddenAs(const QLineEdit* edit, const QString& text) {
    if (edit->echoMode() == QLineEdit::NoEcho)
        return {};
    return QString(text.size(), QLatin1Char('*'));
}

struct Piece {
    QString text;
    int start = -1;
    int end = -1;
};

enum class Side { before, at, after };

bool startsAWord(QStringView text, qsizetype p) {
    const QChar c = text.at(p);
    char32_t u = c.unicode();
    if (c.isHighSurrogate() && p + 1 < text.size() && text.at(p + 1).isLowSurrogate())
        u = QChar::surrogateToUcs4(c, text.at(p + 1));
    return QChar::isLetterOrNumber(u);
}

// Where the pieces of `kind` begin in `text`, and its end: 0 first, the
// length last (only 0 for an empty text).  A word runs from where it begins
// to where the next one does, the blanks and marks after it included.  One
// line edit shows one line, one paragraph.
QList<int> boundaries(const QString& text, QAccessible::TextBoundaryType kind) {
    const int n = int(text.size());
    QList<int> out{0};
    std::optional<QTextBoundaryFinder::BoundaryType> type;
    if (kind == QAccessible::CharBoundary)
        type = QTextBoundaryFinder::Grapheme;
    else if (kind == QAccessible::WordBoundary)
        type = QTextBoundaryFinder::Word;
    else if (kind == QAccessible::SentenceBoundary)
        type = QTextBoundaryFinder::Sentence;
    if (type && n > 0) {
        QTextBoundaryFinder finder(*type, text);
        // toNextBoundary() answers -1 once past the end: the search stops there.
        for (qsizetype p = finder.toNextBoundary(); p > 0 && p < n; p = finder.toNextBoundary())
            if (kind != QAccessible::WordBoundary || startsAWord(text, p))
                out << int(p);
    }
    if (n > 0)
        out << n;
    return out;
}

// The piece of `kind` at, before or after `offset` (0 to the length), as
// AT-SPI reads them: at the end, the word, sentence or line that ends there
// (no character is there); nothing before the first piece or after the
// last, at the edge it would lie on.
Piece pieceAt(const QString& text, int offset, QAccessible::TextBoundaryType kind, Side side) {
    const int n = int(text.size());
    if (offset < 0 || offset > n)
        return {};
    const QList<int> b = boundaries(text, kind);
    // [start, end): the piece that holds the offset, empty at the very end.
    int start = n;
    int end = n;
    if (offset < n) {
        const auto next = std::upper_bound(b.cbegin(), b.cend(), offset);
        start = *(next - 1);
        end = *next;
    } else if (kind != QAccessible::CharBoundary && n > 0) {
        start = b.at(b.size() - 2);
    }
    if (side == Side::before) {
        if (start == 0)
            return {QString(), 0, 0};
        const auto at = std::lower_bound(b.cbegin(), b.cend(), start);
        end = start;
        start = *(at - 1);
    } else if (side == Side::after) {
        if (end == n)
            return {QString(), n, n};
        const auto at = std::lower_bound(b.cbegin(), b.cend(), end);
        start = end;
        end = *(at + 1);
    }
    return {text.mid(start, end - start), start, end};
}

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
    bool shown() const { return edit()->echoMode() == QLineEdit::Normal; }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        QString s;
        if (t == QAccessible::Value) {
            s = shown() ? edit()->text() : hiddenAs(edit(), edit()->text());
        }
        return s.isEmpty() ? QAccessibleWidget::text(t) : s;
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        QString value = text;
        int pos = 0;
        if (edit()->validator() &&
            edit()->validator()->validate(value, pos) != QValidator::Acceptable)
            return;
        edit()->setText(value);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (edit()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        if (!shown())
            s.passwordEdit = true;
        s.selectableText = true;
        return s;
    }

    // Selection and caret.
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0)
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = *startOffset + int(edit()->selectedText().size());
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

    // Text.
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset || !shown())
            return {};
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType kind, int* startOffset,
                             int* endOffset) const override {
        return answer(offset, kind, Side::before, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType kind, int* startOffset,
                         int* endOffset) const override {
        return answer(offset, kind, Side::at, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType kind, int* startOffset,
                            int* endOffset) const override {
        return answer(offset, kind, Side::after, startOffset, endOffset);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // A line edit's text has one look.
        *startOffset = *endOffset = offset;
        return {};
    }

    // Geometry: measured from the caret, the one place the edit tells.
    QRect characterRect(int offset) const override {
        const QString shownText = text(offset, offset + 1);
        if (shownText.isEmpty() || offset < 0)
            return {};
        const QString all = edit()->text();
        const QFontMetrics fm(edit()->font());
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int cursor = edit()->cursorPosition();
        // The caret's rectangle reaches a few pixels to each side of it.
        const int caretX = caret.center().x();
        const int x = caretX + fm.horizontalAdvance(all.left(offset)) -
                      fm.horizontalAdvance(all.left(cursor));
        const QRect r(x, caret.top(), fm.horizontalAdvance(shownText), caret.height());
        return QRect(edit()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }

    // Editing.
    void deleteText(int startOffset, int endOffset) override {
        edit()->setText(edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override {
        edit()->setText(edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        edit()->setText(edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    // -1 is the end and -2 the caret, as Qt's bridges ask.
    QString answer(int offset, QAccessible::TextBoundaryType kind, Side side, int* startOffset,
                   int* endOffset) const {
        Piece piece;
        if (shown()) {
            const QString all = edit()->text();
            if (offset == -2)
                offset = edit()->cursorPosition();
            else if (offset == -1)
                offset = int(all.size());
            piece = pieceAt(all, offset, kind, side);
        }
        *startOffset = piece.start;
        *endOffset = piece.end;
        return piece.text;
    }
};

} // namespace

QAccessibleInterface* UILineEditAccessible::make(QLineEdit* edit) {
    return edit ? new LineEditAccessible(edit) : nullptr;
}

namespace {

// Qt's own handler when one was installed before; none sends to the bridge.
QAccessible::UpdateHandler gPassedOn = nullptr;

void sendHidingSecrets(QAccessibleEvent* event);

void passOn(QAccessibleEvent* event) {
    if (gPassedOn) {
        gPassedOn(event);
        return;
    }
    // Qt sends to the bridge only while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&sendHidingSecrets);
}

// The field a change of text is of, when it hides its text.
QLineEdit* hidingField(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    auto* edit = qobject_cast<QLineEdit*>(iface ? iface->object() : event->object());
    return edit && edit->echoMode() != QLineEdit::Normal ? edit : nullptr;
}

void sendHidingSecrets(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextInserted:
        if (QLineEdit* edit = hidingField(event)) {
            const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            QAccessibleTextInsertEvent hidden(edit, e->changePosition(),
                                              hiddenAs(edit, e->textInserted()));
            hidden.setCursorPosition(e->cursorPosition());
            passOn(&hidden);
            return;
        }
        break;
    case QAccessible::TextRemoved:
        if (QLineEdit* edit = hidingField(event)) {
            const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent hidden(edit, e->changePosition(),
                                              hiddenAs(edit, e->textRemoved()));
            hidden.setCursorPosition(e->cursorPosition());
            passOn(&hidden);
            return;
        }
        break;
    case QAccessible::TextUpdated:
        if (QLineEdit* edit = hidingField(event)) {
            const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent hidden(edit, e->changePosition(),
                                              hiddenAs(edit, e->textRemoved()),
                                              hiddenAs(edit, e->textInserted()));
            hidden.setCursorPosition(e->cursorPosition());
            passOn(&hidden);
            return;
        }
        break;
    case QAccessible::TableModelChanged:
        // Qt applies it to the table before any handler, and sending it again
        // would apply it twice; the bridge sends nothing of it.
        if (gPassedOn)
            gPassedOn(event);
        return;
    default:
        break;
    }
    passOn(event);
}

} // namespace

void UILineEditAccessible::hideSecretsInChanges() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    gPassedOn = QAccessible::installUpdateHandler(&sendHidingSecrets);
}
