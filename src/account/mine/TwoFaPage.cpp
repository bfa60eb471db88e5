/*
 * Implements the two-factor settings dialog and the dialog that turns two-factor on. TwoFaPage
 * loads the security state and the trusted-device list with two independent requests. It shows a
 * switch and one sliding TrushDeviceCell per device; cells share a SlideGroup so only one delete
 * pane is open at a time. Moving the switch on closes this dialog and opens Open2faPage. That page
 * steps from a QR code and key to a six-digit code field, sends the code, and on success reopens
 * TwoFaPage with the same callback. Across rebuilds and removals, keyboard focus is moved
 * deliberately so it stays inside the dialog.
 */
#include "account/mine/TwoFaPage.h"

#include "account/mine/MineCommon.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "l10n/S.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UISwitch.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qrencode.h>

namespace {

const QColor kRowBg(0xF5, 0xF5, 0xF5);

// On only when the "security" field is a JSON number equal to 1. A missing field or the string "1"
// counts as off.
bool securityOn(const QJsonObject& map) {
    const QJsonValue v = map.value(QStringLiteral("security"));
    return v.isDouble() && v.toDouble() == 1;
}

// A filled box with rounded corners around one child.
class RoundBox : public QWidget {
public:
    // Left padding of 12 and 6 elsewhere leave room before the text and tight space around a
    // trailing button.
    RoundBox(QWidget* child, const QColor& bg, qreal radius) : _bg(bg), _radius(radius) {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(12, 6, 6, 6);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_bg);
        p.drawRoundedRect(QRectF(rect()), _radius, _radius);
    }

private:
    QColor _bg;
    qreal _radius;
};

} // namespace

// ---- QR code ----

QrCodeView::QrCodeView(const QString& text, QColor colour, QWidget* parent)
    : QWidget(parent), _colour(colour) {
    setFixedSize(85, 85);
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest fitting size, with medium error correction,
    // 8-bit mode and case-sensitive input. If encoding fails, _bits stays empty and nothing is
    // painted.
    if (QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)) {
        _width = code->width;
        _bits.resize(_width * _width);
        // In libqrencode's output the lowest bit of each byte marks a dark module, so only that
        // bit is kept, row by row.
        for (int i = 0; i < _width * _width; ++i)
            _bits[i] = char(code->data[i] & 1);
        QRcode_free(code);
    }
}

// Coordinates outside the symbol read as light, so callers need no bounds check.
bool QrCodeView::module(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _width)
        return false;
    return _bits.at(y * _width + x) != 0;
}

void QrCodeView::paintEvent(QPaintEvent*) {
    if (_width <= 0)
        return;
    QPainter p(this);
    // Cells are fractional so the symbol fills the 85 px square. A width of 25 gives 3.4 px cells,
    // drawn as QRectF to avoid rounding gaps.
    const qreal cell = qreal(qMin(width(), height())) / _width;
    for (int y = 0; y < _width; ++y)
        for (int x = 0; x < _width; ++x)
            if (module(x, y))
                p.fillRect(QRectF(x * cell, y * cell, cell, cell), _colour);
}

// ---- trusted devices ----

DeleteButton::DeleteButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(36, 36);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    _button = new UIButton(
        [this] {
            // Walks up the parents to the first TrushDeviceCell. The button is not given the cell
            // directly, and it does nothing if no cell is found.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                if (auto* cell = qobject_cast<TrushDeviceCell*>(w)) {
                    cell->openPane();
                    return;
                }
        },
        new mine::GlyphIcon(mine::GlyphIcon::kRemoveCircle, 22, UIColor::dangerFont()),
        {.width = 36,
         .height = 36,
         .style = UIButtonStyles::iconStyle(),
         .key = QStringLiteral("TrustDeviceRemove")});
    l->addWidget(_button);
}

// The cell places its parts by hand rather than with a layout. The row and the red Delete pane are
// both children positioned in layoutParts from the slide fraction.
TrushDeviceCell::TrushDeviceCell(const QJsonObject& device, std::function<void()> onDelete,
                                 std::shared_ptr<SlideGroup> group, QWidget* parent)
    : QWidget(parent), _id(device.value(QStringLiteral("id")).toString()),
      _onDelete(std::move(onDelete)), _group(std::move(group)) {
    // The device id makes each cell's object name unique.
    setObjectName(QStringLiteral("TrustDevice_") + _id);
    setFixedHeight(56);
    UIRowItemOptions o;
    _deleteButton = new DeleteButton;
    // A picture only: named by what it removes.
    UIAccessible::setName(_deleteButton->button(),
                          [name = device.value(QStringLiteral("name")).toString()] {
                              return S::current().base_delete() + QLatin1Char(' ') + name;
                          });
    o.leading = _deleteButton;
    o.titleText = device.value(QStringLiteral("name")).toString();
    // The IP is shown only when it is a JSON string; otherwise the row has no detail line.
    if (device.value(QStringLiteral("ip")).isString())
        o.detailText = device.value(QStringLiteral("ip")).toString();
    o.backgroundColor = kRowBg;
    o.padding = QMargins(8, 0, 16, 0);
    _row = new UIRowItemInfo(o, this);
    auto* text = new UIText(S::current().base_delete(), UITextStyles::kit(15, 500, Qt::white));
    text->setAlignment(Qt::AlignCenter);
    // The button paints its own fill: a widget that fills its background is
    // moved by copying its pixels, which under the group's rounded clip left
    // saw-teeth along the pane's edges as it slid.
    UIButtonStyle paneStyle = UIButtonStyles::styleFrom(
        {.overlayColor = UIColor::dangerFont(), .primary = QColor(Qt::white), .shape = 0});
    paneStyle.backgroundColor = uiAllStates(UIColor::dangerFont());
    // Closing the pane before calling _onDelete moves focus off the pane and frees the shared slot
    // before the page rebuilds the rows.
    _action = new UIButton(
        [this] {
            closePane();
            if (_onDelete)
                _onDelete();
        },
        text, {.style = paneStyle, .key = QStringLiteral("TrustDeviceDelete")}, this);
    // Each animation step stores the fraction in _slide and places the parts again, so the row and
    // pane move frame by frame.
    _slideAnim = new QVariantAnimation(this);
    _slideAnim->setDuration(kSlideMs);
    connect(_slideAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _slide = v.toReal();
        layoutParts();
    });
    layoutParts();
}

// Restarting from the current _slide lets a reversal midway continue from where the cell is,
// without a jump.
void TrushDeviceCell::slideTo(qreal target) {
    _slideAnim->stop();
    _slideAnim->setStartValue(_slide);
    _slideAnim->setEndValue(target);
    _slideAnim->start();
}

// Opening a second cell in the same group first closes the one that is open, so at most one pane
// in the group is open.
void TrushDeviceCell::openPane() {
    if (_paneOpen)
        return;
    if (_group) {
        if (_group->open && _group->open != this)
            _group->open->closePane();
        _group->open = this;
    }
    // _paneOpen is set before the slide starts so layoutParts can hand focus to the pane once it
    // becomes visible.
    _paneOpen = true;
    // The remove button slides out of view: no stop while it is there.
    _deleteButton->button()->setTabStop(false);
    slideTo(1);
}

// Clears the group slot only if this cell holds it, so closing a cell that is not open leaves
// another cell's claim alone.
void TrushDeviceCell::closePane() {
    if (_group && _group->open == this)
        _group->open = nullptr;
    _paneOpen = false;
    UIButton* remove = _deleteButton->button();
    remove->setTabStop(true);
    // Focus on the pane goes back to the remove button before the pane slides shut and hides, so
    // it is not handed outside the dialog.
    if (_action->hasFocus())
        remove->setFocus(Qt::OtherFocusReason);
    slideTo(0);
}

void TrushDeviceCell::resizeEvent(QResizeEvent*) {
    layoutParts();
}

void TrushDeviceCell::layoutParts() {
    // The pane is 22% of the width. At width 400 the pane is 88 px; at _slide 0.5 the shift is 44,
    // so the row starts at x -44 and the pane at x 356.
    const int pane = qRound(width() * 0.22);
    const int shift = qRound(pane * _slide);
    // The row and its pane move together.
    _row->setGeometry(-shift, 0, width(), height());
    _action->setGeometry(width() - shift, 0, pane, height());
    // At shift 0 the pane lies wholly off the right edge, so it is hidden to keep it out of the
    // focus chain.
    _action->setVisible(shift > 0);
    // The keyboard on the remove button follows it to the Delete it reveals.
    if (_paneOpen && _action->isVisible() && _deleteButton->button()->hasFocus())
        _action->setFocus(Qt::OtherFocusReason);
}

// ---- TwoFaPage ----

TwoFaPage::TwoFaPage(std::optional<QJsonObject> security, Changed onChanged, QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged)),
      _slide(std::make_shared<TrushDeviceCell::SlideGroup>()) {
    // The switch is enabled only when a security record exists. Without one it starts off and
    // disabled until _loadSecurity succeeds.
    setObjectName(QStringLiteral("TwoFaPage"));
    if (security) {
        _security = security;
        _on = securityOn(*security);
    }
    const S& s = S::current();
    _switch = new UISwitch(
        _on, [this](bool v) { _switchMoved(v); }, _security.has_value());
    _switch->setObjectName(QStringLiteral("TwoFaSwitch"));
    _switch->setAccessibleName(s.account_enable());
    UIRowItemOptions row;
    row.titleText = s.account_enable();
    row.trailing = _switch;
    row.backgroundColor = kRowBg;
    row.padding = QMargins(16, 0, 8, 0);
    auto* enableRow = new UIRowItemInfo(row);

    // The trusted-device block stays hidden until a non-empty device list arrives.
    _trusted = new QWidget;
    _trusted->setObjectName(QStringLiteral("TwoFaTrusted"));
    auto* tl = new QVBoxLayout(_trusted);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(4);
    tl->addWidget(new UIGroupTitle(s.account_trustDevice()));
    _groupHolder = new QWidget;
    auto* gl = new QVBoxLayout(_groupHolder);
    gl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(_groupHolder);
    _trusted->setVisible(false);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(enableRow);
    l->addWidget(_trusted);
    l->addStretch(1);

    // Both loads start without waiting and finish in either order; each only touches its own part
    // of the page.
    _loadSecurity();
    _loadDevices();
}

// The dialog is closable, and the arguments are copied into the factory so the page can be built
// later by the router.
void TwoFaPage::open(std::optional<QJsonObject> security, Changed onChanged) {
    mine::openDeskDialog(
        S::current().account_2FAAuthentication(),
        [security, onChanged] { return new TwoFaPage(security, onChanged); }, true);
}

// Finds the cells at any depth under the holder, so old and new groups both count during a
// rebuild.
QList<TrushDeviceCell*> TwoFaPage::cells() const {
    return _groupHolder->findChildren<TrushDeviceCell*>();
}

QCoro::Task<> TwoFaPage::_loadSecurity() {
    const QPointer<TwoFaPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().getSecurity();
    // Results are dropped if the page is gone, the call failed, or the dialog is no longer active.
    if (!self || !reply.successed() || !mine::isShown(self))
        co_return;
    // Data that is not an object becomes an empty map, which reads as off but still enables the
    // switch and is passed to _onChanged.
    const QJsonObject map =
        reply.data && reply.data->isObject() ? reply.data->toObject() : QJsonObject();
    _security = map;
    _on = securityOn(map);
    _rebuild();
    if (_onChanged)
        _onChanged(map);
}

QCoro::Task<> TwoFaPage::_loadDevices() {
    const QPointer<TwoFaPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().getTrushtedDevices();
    if (!self || !reply.successed() || !mine::isShown(self))
        co_return;
    // Data that is not an array clears the list, which hides the trusted block.
    _devices = reply.data && reply.data->isArray() ? reply.data->toArray() : QJsonArray();
    _rebuildDevices();
}

void TwoFaPage::_rebuild() {
    _switch->setValue(_on);
    _switch->setSwitchEnabled(_security.has_value());
}

// focusRow chooses which new row should take focus, and a negative value means none was requested.
// The index is then looked up from whichever old cell holds focus.
void TwoFaPage::_rebuildDevices(qsizetype focusRow) {
    const QList<TrushDeviceCell*> old = cells();
    UIGroup* oldGroup = _groupHolder->findChild<UIGroup*>(QString(), Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; focusRow < 0 && i < old.size(); ++i)
        if (UIFocus::within(QApplication::focusWidget(), old.at(i)))
            focusRow = i;
    QList<QWidget*> rows;
    QList<TrushDeviceCell*> fresh;
    for (const QJsonValue& v : _devices) {
        const QJsonObject device = v.toObject();
        const QString id = device.value(QStringLiteral("id")).toString();
        // Every new cell shares _slide, so the one-open-pane rule carries across the whole list.
        fresh << new TrushDeviceCell(
            device, [this, id] { _remove(id); }, _slide);
        rows << fresh.last();
    }
    if (!rows.isEmpty()) {
        auto* group = new UIGroup(rows);
        _groupHolder->layout()->addWidget(group);
        group->show();
    }
    // The keyboard moves before the old rows go or hide: a focus widget
    // deleted or hidden hands it on to the next stop of the window, behind
    // the dialog.
    if (focusRow >= 0) {
        // The row index is clamped to the new list. Asking for row 3 when 3 rows are left lands on
        // row 2, and an empty list falls back to the switch and then to the dialog's first focus
        // stop.
        QWidget* next = fresh.isEmpty()
                            ? nullptr
                            : fresh.at(qBound<qsizetype>(0, focusRow, fresh.size() - 1))
                                  ->deleteButton()
                                  ->button();
        if (UIFocus::canTake(next))
            next->setFocus(Qt::OtherFocusReason);
        else if (UIFocus::canTake(_switch))
            _switch->setFocus(Qt::OtherFocusReason);
        else
            UIFocus::focusInitial(UIFocus::scopeOf(this));
    }
    // Hidden only after focus has moved, and old cells and their group are deleted last for the
    // same reason.
    _trusted->setVisible(!rows.isEmpty());
    for (TrushDeviceCell* c : old)
        delete c;
    delete oldGroup;
}

// Turning on does not change the switch state here. The dialog closes and the setup dialog opens
// with copies of the record and callback taken before closeRoute.
void TwoFaPage::_switchMoved(bool on) {
    if (on) {
        const QJsonObject map = _security.value_or(QJsonObject());
        const Changed onChanged = _onChanged;
        mine::closeRoute(this);
        Open2faPage::open(map, onChanged);
        return;
    }
    const S& s = S::current();
    const QPointer<TwoFaPage> self(this);
    // The confirm action goes through a QPointer because the dialog outlives nothing it owns. If
    // the page is destroyed first, confirming does nothing.
    UIDialog::showDeskAlertDiaLog(
        this, s.base_cancel(), s.account_turnOff2FA(), s.base_confirm(),
        [self] {
            if (self)
                self->_turnOff();
        },
        s.base_confirm());
}

// On success both lists are reloaded from the server rather than updated locally, so the switch
// and devices show the server's state.
QCoro::Task<> TwoFaPage::_turnOff() {
    const QPointer<TwoFaPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().modifySecurity(
        QStringLiteral("0"), std::nullopt, false);
    if (!self || !reply.successed())
        co_return;
    UIToast::showSuccessMsg(S::current().account_disabledSuccessfully());
    _loadSecurity();
    _loadDevices();
}

// Only the removed device is dropped locally, without reloading the list. at records where the
// first matching id sat in the kept list.
QCoro::Task<> TwoFaPage::_remove(QString id) {
    const QPointer<TwoFaPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().removeTrushtedDevices(id);
    if (!self || !reply.successed() || !mine::isShown(self))
        co_return;
    QJsonArray kept;
    qsizetype at = -1;
    // With devices a, b, c and b removed, kept is a, c and at is 1, so focus lands on c's remove
    // button. Removing c gives at 2, clamped to 1.
    for (const QJsonValue& v : _devices) {
        if (v.toObject().value(QStringLiteral("id")).toString() != id)
            kept.append(v);
        else if (at < 0)
            at = kept.size();
    }
    // The keyboard on the row that goes stays in the dialog, on the row
    // now in that place.
    QWidget* focus = QApplication::focusWidget();
    // Focus is placed on the rows only when it was on them or nowhere; focus elsewhere in the
    // dialog is left where it is.
    const bool onRows = !focus || UIFocus::within(focus, _groupHolder);
    _devices = kept;
    _rebuildDevices(onRows ? at : -1);
}

// ---- Open2faPage ----

Open2faPage::Open2faPage(QJsonObject security, TwoFaPage::Changed onChanged, QWidget* parent)
    : QWidget(parent), _security(std::move(security)), _onChanged(std::move(onChanged)) {
    // The controller and focus node are built before the views because _buildCodeView wires them
    // into the code field.
    setObjectName(QStringLiteral("Open2faPage"));
    _code = new UITextController({}, this);
    _codeFocus = new UIFocusNode(this);
    // The key view is page 0 and the code view page 1, matching the indices used by codeView and
    // the step buttons.
    _views = new mine::StepPages;
    _views->addPage(_buildKeyView());
    _views->addPage(_buildCodeView());
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_views);
}

// This dialog is not closable from the frame. It leaves only through Back, Cancel, or a successful
// apply.
void Open2faPage::open(QJsonObject security, TwoFaPage::Changed onChanged) {
    mine::openDeskDialog(S::current().account_enable2FAAutentication(),
                         [security, onChanged] { return new Open2faPage(security, onChanged); });
}

// Takes the text after the last '?', cuts it at the first '&', then keeps what follows the last
// '='. Thus "x?secret=ABC&n=1" gives "ABC". A string with no '?' is read whole, and an empty one
// gives "".
QString Open2faPage::keyOf(const QString& qr) {
    QString part = qr.mid(qr.lastIndexOf(QLatin1Char('?')) + 1);
    const qsizetype amp = part.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        part = part.left(amp);
    return part.mid(part.lastIndexOf(QLatin1Char('=')) + 1);
}

bool Open2faPage::codeView() const {
    return _views->currentIndex() == 1;
}

QWidget* Open2faPage::_buildKeyView() {
    const S& s = S::current();
    const QJsonValue qrValue = _security.value(QStringLiteral("qr"));
    const QString qr = qrValue.isString() ? qrValue.toString() : QString();
    // _key is set here because the copy button's handler reads it later.
    _key = keyOf(qr);

    auto* tip = new UIText(s.account_scanQRcodeTip(),
                           UITextStyles::kit(13, 400, UIColorConfig::blackAt(0.88)));
    auto* keyText = new UIText(_key, UITextStyles::kit(13, 700, UIColor::primaryText()));
    keyText->setObjectName(QStringLiteral("Open2faKey"));
    // The copy handler reads _key at click time and confirms with a success toast.
    _copy = new UIButton(
        [this] {
            QGuiApplication::clipboard()->setText(_key);
            UIToast::showSuccessMsg(S::current().base_copySuccessfully());
        },
        new mine::GlyphIcon(mine::GlyphIcon::kContentCopy, 24, UIColor::secondaryText()),
        {.width = 36,
         .height = 36,
         .style = UIButtonStyles::iconStyle(),
         .key = QStringLiteral("Open2faCopy")});
    UIAccessible::setName(_copy, [] { return S::current().base_copy(); });
    auto* keyRow = new QWidget;
    auto* kr = new QHBoxLayout(keyRow);
    kr->setContentsMargins(0, 0, 0, 0);
    kr->addWidget(keyText, 1);
    kr->addWidget(_copy);
    auto* keyBox = new RoundBox(keyRow, QColor(0xEA, 0xEA, 0xEA), 4);
    keyBox->setObjectName(QStringLiteral("Open2faKeyBox"));

    auto* left = new QWidget;
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(8);
    ll->addWidget(tip);
    ll->addWidget(keyBox);
    ll->addStretch(1);
    _qr = new QrCodeView(qr, UIColor::primaryText());
    _qr->setObjectName(QStringLiteral("Open2faQr"));
    UIAccessible::setRole(_qr, QAccessible::Graphic);
    UIAccessible::setName(_qr, [] { return S::current().bind_scanQrcode(); });
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(left, 1);
    top->addWidget(_qr, 0, Qt::AlignTop);

    // Back copies the record and callback into locals, then closes this dialog and reopens the
    // settings dialog with them.
    _back = UIButton::deskSecodarySmall(
        [this] {
            const QJsonObject map = _security;
            const TwoFaPage::Changed onChanged = _onChanged;
            mine::closeRoute(this);
            TwoFaPage::open(map, onChanged);
        },
        s.base_back(), {.key = QStringLiteral("Open2faBack")});
    // Next only switches the step; StepPages carries focus into the code view.
    _next = UIButton::deskPrimarySmall([this] { _views->setCurrentIndex(1); }, s.base_next(),
                                       {.key = QStringLiteral("Open2faNext")});

    auto* view = new QWidget;
    auto* l = new QVBoxLayout(view);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addLayout(top);
    l->addWidget(mine::buttonRow({_back, _next}));
    l->addStretch(1);
    return view;
}

QWidget* Open2faPage::_buildCodeView() {
    const S& s = S::current();
    auto* tip =
        new UIText(s.account_2faDigitTip(), UITextStyles::kit(14, 400, UIColor::secondaryText()));
    AppTextFieldOptions o = mine::codeFieldOptions(_codeFocus, QStringLiteral("Open2faCode"));
    // Reaching six characters applies at once. The field's formatters limit input to six digits,
    // so this fires only on a full code.
    o.onChanged = [this](const QString& text) {
        if (text.size() == 6)
            commit();
    };
    _codeField = new AppTextFormField(_code, s.account_digitCode(), o);
    _cancel = mine::cancelButton(this, QStringLiteral("Open2faCancel"));
    _previous =
        UIButton::deskSecodarySmall([this] { _views->setCurrentIndex(0); }, s.base_previous(),
                                    {.key = QStringLiteral("Open2faPrevious")});
    _apply = UIButton::deskPrimarySmall([this] { commit(); }, s.base_apply(),
                                        {.key = QStringLiteral("Open2faApply")});
    auto* view = new QWidget;
    auto* l = new QVBoxLayout(view);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addWidget(tip);
    l->addWidget(new AppForm(nullptr, _codeField));
    l->addWidget(mine::buttonRow({_previous, _apply}, _cancel));
    l->addStretch(1);
    return view;
}

void Open2faPage::commit() {
    _commit();
}

// The code is trimmed and checked again here because Apply can be pressed with any length. Short
// input only shows a warning toast.
QCoro::Task<> Open2faPage::_commit() {
    const QString code = _code->text().trimmed();
    if (code.size() != 6) {
        UIToast::showWarningMsg(S::current().account_verificationCodeTip());
        co_return;
    }
    const QPointer<Open2faPage> self(this);
    // The QPointer guards the await. A failed request keeps the dialog open so the user can retry.
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().modifySecurity(
        QStringLiteral("1"), code, true, QStringLiteral("1"));
    if (!self || !reply.successed())
        co_return;
    UIToast::showSuccessMsg(S::current().account_enabledSuccessfully());
    // Record and callback are copied before closeRoute so nothing after it reads this page's
    // members.
    const QJsonObject map = _security;
    const TwoFaPage::Changed onChanged = _onChanged;
    mine::closeRoute(this);
    TwoFaPage::open(map, onChanged);
}
