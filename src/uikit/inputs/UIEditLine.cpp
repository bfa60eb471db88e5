#include "uikit/inputs/UIEditLine.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFrame>

Qt::InputMethodHints uiInputMethodHints(UIKeyboardType type) {
    switch (type) {
    case UIKeyboardType::number:
        return Qt::ImhDigitsOnly;
    case UIKeyboardType::phone:
        return Qt::ImhDialableCharactersOnly;
    case UIKeyboardType::emailAddress:
        return Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
    case UIKeyboardType::url:
        return Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase;
    case UIKeyboardType::visiblePassword:
        return Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    case UIKeyboardType::text:
        break;
    }
    return Qt::ImhNone;
}

namespace {
// The editor draws its own cursor (colour and width of the kit), and obscures
// with a bullet at once.
class EditLineStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
        if (m == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(m, o, w);
    }
    int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w,
                  QStyleHintReturn* r) const override {
        if (h == SH_LineEdit_PasswordCharacter)
            return UIEditLine::obscuringCharacter().unicode();
        if (h == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(h, o, w, r);
    }
};

QStyle* editLineStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new EditLineStyle;
        style->setParent(qApp);
    }
    return style;
}
} // namespace

UIEditLine::UIEditLine(QWidget* parent) : QLineEdit(parent) {
    // Its text questions are the kit's to answer.
    UIAccessible::install();
    setStyle(editLineStyle());
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    _cursorColor = UIColor::primary();
    _textStyle = UITextStyles::rowItemTitle();
    _hintStyle = UITextStyles::kit(16, 400, UIColor::hint());
    setTextStyle(_textStyle);

    const int flash = QApplication::cursorFlashTime();
    _blink.setInterval(flash > 0 ? flash / 2 : 0);
    connect(&_blink, &QTimer::timeout, this, [this] {
        _cursorOn = !_cursorOn;
        update();
    });

    setController(nullptr);
    setFocusNode(nullptr);
    connect(this, &QLineEdit::textEdited, this, &UIEditLine::onUserEdit);
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        restartBlink();
        syncToController();
    });
    connect(this, &QLineEdit::selectionChanged, this, &UIEditLine::syncToController);
}

UIEditLine::~UIEditLine() {
    // QWidget deletes children (a spare controller among them) before the
    // connections go: its "destroyed" must not reach this half-gone line.
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
    if (_focusNode && _focusNode->editor() == this)
        _focusNode->attach(nullptr);
}

void UIEditLine::setController(UITextController* controller) {
    if (_controller && _controller == controller)
        return;
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
        if (_controller->parent() == this)
            _controller->deleteLater();
    }
    _controller = controller ? controller : new UITextController({}, this);
    connect(_controller, &UITextController::changed, this, &UIEditLine::onControllerChanged);
    connect(_controller, &QObject::destroyed, this, [this] {
        if (!_controller)
            setController(nullptr);
    });
    onControllerChanged();
}

void UIEditLine::setFocusNode(UIFocusNode* node) {
    if (_focusNode && _focusNode == node)
        return;
    if (_focusNode) {
        if (_focusNode->editor() == this)
            _focusNode->attach(nullptr);
        if (_focusNode->parent() == this)
            _focusNode->deleteLater();
    }
    _focusNode = node ? node : new UIFocusNode(this);
    _focusNode->attach(this);
}

void UIEditLine::setHint(const QString& hint, const UITextStyle& style) {
    // The hint names the field for assistive technology unless a name was given.
    if (accessibleName().isEmpty() || accessibleName() == _hint)
        setAccessibleName(hint);
    _hint = hint;
    _hintStyle = style;
    update();
}

void UIEditLine::setTextStyle(const UITextStyle& style) {
    _textStyle = style;
    setFont(style.font());
    QPalette pal = palette();
    const QColor c = style.color.value_or(UIColor::primaryText());
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Text, c);
    setPalette(pal);
    updateGeometry();
    update();
}

void UIEditLine::setCursorColor(const QColor& color) {
    _cursorColor = color;
    update();
}

void UIEditLine::setCursorWidth(int width) {
    _cursorWidth = width;
    update();
}

void UIEditLine::setObscured(bool obscured) {
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

void UIEditLine::setKeyboardType(UIKeyboardType type) {
    setInputMethodHints(uiInputMethodHints(type));
}

UITextEditingValue UIEditLine::shownValue() const {
    if (hasSelectedText()) {
        const int start = selectionStart();
        const int end = selectionEnd();
        // The cursor sits at one end of the selection.
        return cursorPosition() == start ? UITextEditingValue{text(), end, start}
                                         : UITextEditingValue{text(), start, end};
    }
    return {text(), cursorPosition(), cursorPosition()};
}

void UIEditLine::showValue(const UITextEditingValue& value) {
    const UITextEditingValue v = value.normalized();
    const bool was = _syncing;
    _syncing = true;
    if (text() != v.text)
        setText(v.text);
    // Only a real move: Qt tells assistive technology of a line edit's first
    // caret placement even where the caret already is, and a reader that
    // hears a caret move before the focus takes it for the focus, unheard.
    if (v.isCollapsed()) {
        if (cursorPosition() != v.cursor() || hasSelectedText())
            setCursorPosition(v.cursor());
    } else
        setSelection(v.anchor(), v.cursor() - v.anchor());
    _syncing = was;
}

void UIEditLine::onUserEdit() {
    const UITextEditingValue edited = shownValue();
    const UITextEditingValue result = UIInputFilters::run(_formatters, _lastValue, edited);
    if (!(result == edited))
        showValue(result);
    _lastValue = result;
    if (_controller) {
        _syncing = true;
        _controller->setValue(result);
        _syncing = false;
    }
    if (onEdited) {
        const QPointer<UIEditLine> self(this);
        onEdited(result.text);
        if (!self)
            return;
    }
}

void UIEditLine::onControllerChanged() {
    if (_syncing || !_controller)
        return;
    const UITextEditingValue v = _controller->value();
    showValue(v);
    _lastValue = v.normalized();
}

void UIEditLine::syncToController() {
    if (_syncing || !_controller)
        return;
    const UITextEditingValue v = shownValue();
    if (v.text != _controller->text())
        return; // a text change arrives through the edit path
    _syncing = true;
    _controller->setValue(v);
    _syncing = false;
    _lastValue = v;
}

void UIEditLine::restartBlink() {
    _cursorOn = true;
    if (hasFocus() && _blink.interval() > 0)
        _blink.start();
    update();
}

void UIEditLine::focusInEvent(QFocusEvent* e) {
    // Tab selects the whole text: an empty one has nothing to select, and
    // Qt's try would be a caret move told before the focus (see showValue).
    const bool selects = e->reason() == Qt::TabFocusReason ||
                         e->reason() == Qt::BacktabFocusReason ||
                         e->reason() == Qt::ShortcutFocusReason;
    if (selects && text().isEmpty()) {
        QFocusEvent plain(e->type(), Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&plain);
    } else {
        QLineEdit::focusInEvent(e);
    }
    restartBlink();
}

void UIEditLine::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    _blink.stop();
    update();
}

void UIEditLine::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        const QPointer<UIEditLine> self(this);
        if (onEditingComplete)
            onEditingComplete();
        if (!self)
            return;
        // Submitting gives up the keyboard focus before the page hears of it
        // (a field that acts on losing it does so first), to the page around
        // the field.
        QPointer<QWidget> scope;
        if (hasFocus()) {
            scope = UIFocus::scopeOf(this);
            if (scope) {
                UIFocus::setHandedBy(scope, this);
                scope->setFocus(Qt::OtherFocusReason);
            } else {
                clearFocus();
            }
        }
        if (onSubmitted)
            onSubmitted(text());
        // Nothing took the focus on (a page, a layer, the next field): the
        // field that acted keeps it, and a layer that took it gives it back
        // here.
        if (self && scope && scope->hasFocus() && UIFocus::canTake(this))
            setFocus(Qt::OtherFocusReason);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void UIEditLine::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    QPainter p(this);
    if (text().isEmpty() && !_hint.isEmpty()) {
        QStyleOptionFrame opt;
        initStyleOption(&opt);
        const QRect r = style()
                            ->subElementRect(QStyle::SE_LineEditContents, &opt, this)
                            .marginsRemoved(textMargins());
        p.setFont(_hintStyle.font());
        p.setPen(_hintStyle.color.value_or(UIColor::hint()));
        const QFontMetrics fm(_hintStyle.font());
        p.drawText(r, int(alignment()) | Qt::TextSingleLine,
                   fm.elidedText(_hint, Qt::ElideNone, r.width()));
    }
    if (hasFocus() && _cursorOn && !hasSelectedText() && !isReadOnly() && _cursorWidth > 0) {
        // cursorRect() is 10 px wider than the (zero-width) native cursor.
        const QRect c = cursorRect();
        p.fillRect(QRect(c.left() + 5, c.top(), _cursorWidth, c.height()), _cursorColor);
    }
}
