#include "uikit/form/AppTextField.h"

#include "l10n/S.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/inputs/UICancelIcon.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIPressHold.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <QtMath>

namespace {
const QColor kErrorColor(0xE0, 0x4C, 0x7E);
const QColor kDisabledFill(0xEA, 0xEA, 0xEA);

AppInputBorder borderOf(const QColor& c) {
    return AppInputBorder({c, 1.0}, AppBorderRadius::circular(6), 4);
}

// The outlined box: fill and border of the field's state.
class FieldBox final : public QWidget {
public:
    explicit FieldBox(AppTextField* field) : QWidget(field), _field(field) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppInputBorder border = _field->currentBorder();
        p.fillPath(border.outerPath(QRectF(rect())), _field->fillColor());
        border.paint(&p, QRectF(rect()));
    }

private:
    AppTextField* _field;
};
} // namespace

AppInputBorder AppTextField::enabledBorder() {
    return borderOf(UIColor::secondryBoder());
}
AppInputBorder AppTextField::disabledBorder() {
    return borderOf(UIColor::secondryBoder());
}
AppInputBorder AppTextField::focusedBorder() {
    return borderOf(UIColor::praimaryBoder());
}
AppInputBorder AppTextField::errorBorder() {
    return borderOf(kErrorColor);
}
AppInputBorder AppTextField::focusedErrorBorder() {
    return borderOf(kErrorColor);
}

AppTextField::AppTextField(UITextController* controller, const QString& hintText,
                           const AppTextFieldOptions& options, QWidget* parent)
    : QWidget(parent), _opts(options), _obscureText(options.obscureText) {
    if (!options.key.isEmpty())
        setObjectName(options.key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _box = new FieldBox(this);
    _boxLayout = new QHBoxLayout(_box);
    _boxLayout->setSpacing(0);
    _boxLayout->setContentsMargins(paddingH, 0, paddingH, 0);

    const UITextStyle textStyle = UITextStyles::kit(14, 400, UIColor::primaryText());
    _edit = new UIEditLine(_box);
    // Focus given to the field (a click on its buttons, a route's focus chain)
    // must land in the editor, or the focus-bound buttons vanish mid-click.
    setFocusProxy(_edit);
    // Read through its editor: the box itself is no second focused object.
    UIAccessible::setRole(this, QAccessible::Client);
    _edit->setController(controller);
    _edit->setFocusNode(options.focusNode);
    _edit->setTextStyle(textStyle);
    _edit->setHint(hintText, UITextStyles::kit(14, 400, UIColor::hint()));
    _edit->setCursorWidth(2);
    _edit->setCursorColor(UIColor::primary());
    _edit->setKeyboardType(options.keyboardType);
    _edit->setTextInputAction(options.textInputAction);
    _edit->setFormatters(options.inputFormatters);
    _edit->setObscured(_obscureText);
    _edit->setEnabled(options.enabled);
    _edit->onEdited = [this](const QString& text) { handleEdit(text); };
    _edit->onEditingComplete = options.onEditingComplete;
    _edit->onSubmitted = options.onSubmitted;
    _boxLayout->addWidget(_edit, 1);

    _suffixArea = new QWidget(_box);
    _suffixArea->setFixedWidth(suffixWidth);
    auto* sl = new QHBoxLayout(_suffixArea);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    _boxLayout->addWidget(_suffixArea);
    _suffixArea->hide();

    // Dense layout: 10.5 above and below one line of text.
    const qreal line = QFontMetricsF(textStyle.font()).height();
    _box->setFixedHeight(qMax(qCeil(line + 2 * paddingV), 36));
    _box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(_box);

    _errorArea = new QWidget(this);
    auto* el = new QVBoxLayout(_errorArea);
    el->setContentsMargins(0, errorGap, 0, 0);
    el->setSpacing(0);
    _errorLabel = new UIText({}, UITextStyles::kit(14, 400, kErrorColor), _errorArea);
    _errorLabel->setMaxLines(errorMaxLines);
    _errorLabel->setOverflow(UITextOverflow::ellipsis);
    _errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    el->addWidget(_errorLabel);
    if (options.error) {
        _pageError = options.error;
        el->addWidget(options.error);
    }
    column->addWidget(_errorArea);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // A press that takes the focus away changes the field's height only once
    // the click is over.
    connect(focusNode(), &UIFocusNode::focusChanged, this,
            [this] { UIPressHold::afterRelease(this, [this] { refresh(); }); });
    refresh();
}

AppTextField::~AppTextField() {
    // The editor reports its lost focus as it goes; this field is gone by then.
    if (UIFocusNode* node = focusNode())
        disconnect(node, nullptr, this, nullptr);
}

bool AppTextField::isFocused() const {
    return (focusNode() && focusNode()->hasFocus()) || (_suffixButton && _suffixButton->hasFocus());
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event) {
    // Focus moving between the editor and its suffix button keeps the field
    // focused; leaving the button for elsewhere does not.
    if (watched == _suffixButton &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void AppTextField::setErrorText(const std::optional<QString>& text) {
    _errorText = text;
    refresh();
}

AppInputBorder AppTextField::currentBorder() const {
    const bool error = hasError();
    if (!_opts.enabled)
        return error ? errorBorder() : disabledBorder();
    if (isFocused())
        return error ? focusedErrorBorder() : focusedBorder();
    return error ? errorBorder() : enabledBorder();
}

QColor AppTextField::fillColor() const {
    return _opts.enabled ? UIColor::white() : kDisabledFill;
}

QWidget* AppTextField::shownError() const {
    if (!_errorArea->isVisibleTo(const_cast<AppTextField*>(this)))
        return nullptr;
    if (_pageError && _pageError->isVisibleTo(_errorArea))
        return _pageError;
    if (_errorLabel->isVisibleTo(_errorArea))
        return _errorLabel;
    return nullptr;
}

void AppTextField::refresh() {
    // Below the field: the page's component or the message, only with focus.
    bool showPage = false, showText = false;
    if (isFocused() && hasError()) {
        if (_pageError)
            showPage = true;
        else
            showText = *_errorText != QLatin1String(errorMarker);
    }
    _errorLabel->setText(showText ? *_errorText : QString());
    _errorLabel->setVisible(showText);
    if (_pageError)
        _pageError->setVisible(showPage);
    _errorArea->setVisible(showPage || showText);
    // A reader hears the field's error with the field, focused or not.
    QString description;
    if (hasError()) {
        if (*_errorText != QLatin1String(errorMarker))
            description = *_errorText;
        else if (_pageError)
            for (const UIText* t : _pageError->findChildren<UIText*>())
                if (!t->text().isEmpty())
                    description +=
                        (description.isEmpty() ? QString() : QStringLiteral(" ")) + t->text();
    }
    if (_edit->accessibleDescription() != description)
        _edit->setAccessibleDescription(description);
    // A reader hears an error as it comes, as a toast is heard (a changed
    // description is not spoken), once until it goes or another comes.
    if (description != _announcedError) {
        _announcedError = description;
        UIAccessible::announce(this, description);
    }
    updateSuffix();
    _box->update();
    updateGeometry();
}

void AppTextField::updateSuffix() {
    if (_placingSuffix)
        return; // a focus change of the button being replaced
    Suffix want = Suffix::none;
    if (isFocused())
        want = _opts.showEye ? Suffix::eye : Suffix::clear;
    if (want == _suffixKind && (want != Suffix::eye || !_suffixButton ||
                                _suffixButton->property("slashed").toBool() == !_obscureText))
        return;
    const QScopedValueRollback placing(_placingSuffix, true);
    const QPointer<UIButton> old = _suffixButton;
    const bool hadFocus = old && old->hasFocus();
    _suffixButton = nullptr;
    _suffixKind = want;
    if (want == Suffix::eye) {
        // The crossed eye while the text is visible.
        _suffixButton = UIButton::icon(UIIcons::eye(!_obscureText), [this] {
            _obscureText = !_obscureText;
            _edit->setObscured(_obscureText);
            updateSuffix();
        });
        _suffixButton->setProperty("slashed", !_obscureText);
        _suffixButton->setObjectName(QStringLiteral("eyeButton"));
        // A page with two password fields has two eyes: each says its field.
        UIAccessible::setName(_suffixButton, [this] {
            const QString action =
                _obscureText ? S::current().base_showPassword() : S::current().base_hidePassword();
            return UIAccessible::actionOn(action, _edit->accessibleName());
        });
    } else if (want == Suffix::clear) {
        _suffixButton =
            UIButton::icon(new UICancelIcon(18, UIColor::hint()), [this] { clearPressed(); });
        _suffixButton->setObjectName(QStringLiteral("clearButton"));
        UIAccessible::setName(_suffixButton, [] { return S::current().base_clear(); });
        // Not a Tab stop: the keyboard clears the text itself, and Tab goes
        // on to the next field.
        _suffixButton->setTabStop(false);
    }
    if (_suffixButton) {
        _suffixArea->layout()->addWidget(_suffixButton);
        _suffixButton->installEventFilter(this);
        // Tab goes from the editor to its eye, then on.
        if (want == Suffix::eye)
            setTabOrder(_edit, _suffixButton);
        // A focused eye that turns over hands its focus to the new one.
        if (hadFocus) {
            _suffixArea->show();
            _suffixButton->show();
            _suffixButton->setFocus(Qt::TabFocusReason);
        }
    }
    if (old) {
        old->removeEventFilter(this);
        old->hide();
        old->deleteLater();
    }
    _suffixArea->setVisible(_suffixButton != nullptr);
    _boxLayout->setContentsMargins(paddingH, 0, _suffixButton ? 0 : paddingH, 0);
}

void AppTextField::clearPressed() {
    // Pressed from the keyboard: typing goes on in the emptied editor.
    if (_suffixButton && _suffixButton->hasFocus())
        _edit->setFocus(Qt::TabFocusReason);
    controller()->clear();
    handleEdit(QString());
}

void AppTextField::handleEdit(const QString& text) {
    if (onEdit)
        onEdit(text);
    else if (_opts.onChanged)
        _opts.onChanged(text);
}

QSize AppTextField::sizeHint() const {
    QSize s = QWidget::sizeHint();
    if (width() > 0)
        s.setHeight(qMax(s.height(), heightForWidth(width())));
    return s;
}

void AppTextField::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (e->oldSize().width() != width())
        updateGeometry(); // lines below wrap anew
}

void AppTextField::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (_opts.autofocus && !_autofocused) {
        _autofocused = true;
        _edit->setFocus(Qt::OtherFocusReason);
    }
}
