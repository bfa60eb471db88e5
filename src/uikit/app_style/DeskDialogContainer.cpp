#include "uikit/app_style/DeskDialogContainer.h"

#include "l10n/S.h"
#include "uikit/app_style/WidgetHeight.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

DeskDialogContainer::DeskDialogContainer(const QString& title, QWidget* child, qreal, qreal,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _child(child), _onClose(std::move(onClose)) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _titleRow = new QWidget(this);
    auto* row = new QHBoxLayout(_titleRow);
    row->setSpacing(0);
    row->setContentsMargins(titlePadding());
    _title = new UIText(title, UITextStyles::dialogTitle(), _titleRow);
    _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(_title, 1);
    if (_onClose) {
        _close = UIAppbarItem::icon(
            new QNFontIcon(QNIcons::close, 20),
            [this] {
                if (_onClose)
                    _onClose();
            },
            QStringLiteral("deskDialogClose"));
        UIAccessible::setName(_close, [] { return S::current().base_close(); });
        row->addWidget(_close, 0, Qt::AlignVCenter);
    }
    column->addWidget(_titleRow);

    // The body's controls are the stops.
    _scroll = UIScroll::vertical(child);
    if (child)
        child->installEventFilter(this);
    UIScroll::seeThrough(_scroll);
    column->addWidget(_scroll, 1);
    setFixedWidth(frameWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    UIAccessible::setRole(this, QAccessible::Dialog);
    UIAccessible::setName(this, [this] { return _title->text(); });
}

QMargins DeskDialogContainer::titlePadding() const {
    const int tr = _onClose ? 10 : 16;
    return {24, tr, tr, 0};
}

int DeskDialogContainer::bodyWidth() const {
    // What the body is laid out at while no scroll bar takes its share.
    const QMargins m = contentsMargins() + layout()->contentsMargins();
    return frameWidth - m.left() - m.right() - 2 * _scroll->frameWidth();
}

int DeskDialogContainer::contentHeight() const {
    int h = _titleRow->sizeHint().height();
    h += widgetHeightFor(_child, bodyWidth());
    return h;
}

void DeskDialogContainer::updateScrollBar() {
    // The scroll area keeps a bar once shown: the body, narrowed by it, wraps
    // into more lines than the viewport holds.  While the body fits at its
    // full width, there is no bar at all.
    if (!_child)
        return;
    const bool fits =
        widgetHeightFor(_child, bodyWidth()) <= _scroll->maximumViewportSize().height();
    _scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void DeskDialogContainer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateScrollBar(); // the layout has placed the scroll area by now
}

QSize DeskDialogContainer::sizeHint() const {
    return {frameWidth, qMin(contentHeight(), frameHeight)};
}

QSize DeskDialogContainer::minimumSizeHint() const {
    return {frameWidth, qMin(_titleRow->sizeHint().height(), frameHeight)};
}

bool DeskDialogContainer::eventFilter(QObject* watched, QEvent* event) {
    // The body grew or shrank: the frame follows, up to its 400.
    if (watched == _child && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        updateScrollBar();
    }
    return QWidget::eventFilter(watched, event);
}

void DeskDialogContainer::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        e->accept(); // only the frame's own buttons close it
        return;
    }
    QWidget::keyPressEvent(e);
}

void DeskDialogContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(path, UIColor::white());
}
