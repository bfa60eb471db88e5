/*
 * Draws a modal sheet that slides up from the window's bottom over a dimming barrier. open places
 * the view on the window's overlay host, or parents it to the window and guards focus itself, then
 * animates _progress toward 1. place positions the surface from _progress and the child's height.
 * close completes the result with the value at once, animates _progress back to 0 and deletes the
 * view; the destructor completes it too.
 */
#include "uikit/sheet/UIBottomSheetView.h"

#include "uikit/app_style/WidgetHeight.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/widgets/UIFocus.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Set on every view so of() can find the sheet from any widget inside it.
const char* kSheetProp = "_uiBottomSheet";

// The sheet's surface: square bottom corners, rounded top ones.
class SheetSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const qreal rad = UIBottomSheetView::radius;
        QPainterPath path;
        // The sides run one pixel past the bottom edge, so no gap shows there.
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + rad);
        path.arcTo(QRectF(r.left(), r.top(), 2 * rad, 2 * rad), 180, -90);
        path.lineTo(r.right() - rad, r.top());
        path.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, 2 * rad), 90, -90);
        path.lineTo(r.right(), r.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, UIBottomSheetView::backgroundColor());
    }
};
} // namespace

UIBottomSheetView* UIBottomSheetView::open(QWidget* context, QWidget* child) {
    UIOverlayHost* host = UIOverlayHost::of(context);
    QWidget* window = context ? context->window() : nullptr;
    // Neither host nor window: the caller gets nullptr and must dispose of the child.
    if (!host && !window)
        return nullptr;
    auto* view = new UIBottomSheetView(child, nullptr);
    if (host) {
        host->addOverlay(view, UIOverlayHost::Layer::dialogs, true);
        host->setModal(view, true);
    } else {
        // A window without an overlay host: cover it ourselves.
        view->_window = window;
        view->setParent(window);
        view->setGeometry(window->rect());
        // Watched so the view follows the window's size.
        window->installEventFilter(view);
        view->show();
        view->raise();
        const QPointer<UIBottomSheetView> self(view);
        // The predicate holds for widgets in the window but outside the sheet while it is not
        // closing.
        UIModalGuard::set(
            view,
            [self, window](QWidget* t) {
                return self && !self->_closing && UIFocus::within(t, window) &&
                       !UIFocus::within(t, self);
            },
            [self]() -> QWidget* { return self; });
    }
    // The view takes focus so its key handler gets Escape.
    view->setFocus(Qt::OtherFocusReason);
    view->place();
    view->animateTo(1, UITransitions::scaled(enterMs), {});
    return view;
}

UIBottomSheetView* UIBottomSheetView::of(const QWidget* inside) {
    for (const QWidget* w = inside; w; w = w->parentWidget())
        if (w->property(kSheetProp).toBool())
            return qobject_cast<UIBottomSheetView*>(const_cast<QWidget*>(w));
    return nullptr;
}

UIBottomSheetView::UIBottomSheetView(QWidget* child, QWidget* parent)
    : QWidget(parent), _child(child) {
    setProperty(kSheetProp, true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    _sheet = new SheetSurface(this);
    auto* l = new QVBoxLayout(_sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (child) {
        l->addWidget(child);
        // Watched so the sheet height follows the child's layout changes.
        child->installEventFilter(this);
    }
}

UIBottomSheetView::~UIBottomSheetView() {
    UIModalGuard::clear(this);
    // Every sheet completes, also when its window goes away first.
    _result.complete();
}

int UIBottomSheetView::sheetHeight() const {
    int h = 0;
    // The child's height at the view's width, kept between minHeight and maxHeight and never above
    // the view.
    h = widgetHeightFor(_child, width());
    h = qBound(minHeight, h, maxHeight);
    return qMin(h, height());
}

void UIBottomSheetView::place() {
    const int h = sheetHeight();
    // The surface's top rises with progress: a view 800 tall with a 300 px sheet at progress 0.5
    // puts it at 650.
    const int y = height() - qRound(h * _progress);
    _sheet->setGeometry(0, y, width(), h);
    update();
}

void UIBottomSheetView::animateTo(qreal target, int ms, std::function<void()> done) {
    // A new animation replaces a running one, starting from wherever _progress is.
    if (_anim)
        _anim->stop();
    // A zero or negative duration jumps straight to the target and runs done at once.
    if (ms <= 0) {
        _progress = target;
        place();
        if (done)
            done();
        return;
    }
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(_progress);
    anim->setEndValue(target);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        place();
    });
    connect(anim, &QVariantAnimation::finished, this, [done] {
        if (done)
            done();
    });
    _anim = anim;
    // The animation deletes itself when it stops.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void UIBottomSheetView::close(const QVariant& value) {
    // A second close does nothing, so the value is delivered once.
    if (_closing)
        return;
    _closing = true;
    // The value is delivered at once; the sheet then slides away without
    // taking any more input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the host path marked the view modal.
    if (auto* host = UIOverlayHost::of(this); host && !_window)
        host->setModal(this, false);
    UIModalGuard::clear(this);
    // Guarded because the view may be gone once the result is completed.
    const QPointer<UIBottomSheetView> self(this);
    _result.complete(value);
    if (!self)
        return;
    animateTo(0, UITransitions::scaled(exitMs), [self] {
        if (self) {
            self->hide();
            self->deleteLater();
        }
    });
}

void UIBottomSheetView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = barrierColor();
    // The barrier fades in and out with the sheet.
    c.setAlphaF(float(c.alphaF() * qBound<qreal>(0, _progress, 1)));
    p.fillRect(rect(), c);
}

void UIBottomSheetView::resizeEvent(QResizeEvent*) {
    place();
}

void UIBottomSheetView::mousePressEvent(QMouseEvent* e) {
    e->accept();
    // A press outside the surface closes the sheet; every press is accepted so none reaches the
    // page beneath.
    if (!_sheet->geometry().contains(e->position().toPoint()))
        close();
}

void UIBottomSheetView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        e->accept();
        close();
        return;
    }
    e->accept(); // keys never reach the page beneath
}

bool UIBottomSheetView::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(e);
}

bool UIBottomSheetView::eventFilter(QObject* watched, QEvent* e) {
    // Only in the window path is _window set.
    if (watched == _window && e->type() == QEvent::Resize)
        setGeometry(_window->rect());
    if (watched == _child && e->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, e);
}
