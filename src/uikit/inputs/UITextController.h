#pragma once

#include <QObject>
#include <QString>

// A text with its selection.  `base` is where the selection started, `extent`
// where the cursor is; both equal for a plain cursor.  -1 means "at the end".
struct UITextEditingValue {
    QString text;
    int base = -1;
    int extent = -1;

    int cursor() const { return extent < 0 ? int(text.size()) : qMin(extent, int(text.size())); }
    int anchor() const { return base < 0 ? cursor() : qMin(base, int(text.size())); }
    bool isCollapsed() const { return anchor() == cursor(); }
    // The same value with the selection clamped to the text.
    UITextEditingValue normalized() const { return {text, anchor(), cursor()}; }

    static UITextEditingValue withCursorAtEnd(const QString& text) {
        return {text, int(text.size()), int(text.size())};
    }
    bool operator==(const UITextEditingValue& o) const {
        return text == o.text && anchor() == o.anchor() && cursor() == o.cursor();
    }
};

// The text of an input that the page owns: pages read and write it, the
// field follows it.  `changed` fires on every change of text or selection.
class UITextController : public QObject {
    Q_OBJECT
public:
    explicit UITextController(const QString& text = {}, QObject* parent = nullptr);

    QString text() const { return _value.text; }
    // Replaces the text and puts the cursor at its end.
    void setText(const QString& text);
    UITextEditingValue value() const { return _value; }
    void setValue(const UITextEditingValue& value);
    void clear() { setText(QString()); }

signals:
    void changed();

private:
    UITextEditingValue _value;
};
