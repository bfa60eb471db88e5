/*
 * Wraps the interface's content widget and shows a loading layer over it. The layer goes into the
 * window's overlay host, or, when there is no host, becomes a child covering the container. A
 * MessageController linked by the constructor forwards show and close requests, and does nothing
 * once the container is gone.
 */
#include "uikit/overlay/UIMessageContainer.h"

#include "uikit/overlay/UIOverlayHost.h"

void MessageController::showLoading(QWidget* component) {
    // With no container, a parentless component would have no owner, so it is scheduled for
    // deletion.
    if (!_container) {
        if (component && !component->parent())
            component->deleteLater();
        return;
    }
    _container->pushLoading(component);
}

void MessageController::closeLoading() {
    if (_container)
        _container->popLoading();
}

QWidget* MessageController::context() const {
    return _container ? _container->child() : nullptr;
}

UIMessageContainer::UIMessageContainer(MessageController* controller, QWidget* child,
                                       QWidget* parent)
    : QWidget(parent), _child(child) {
    if (child) {
        child->setParent(this);
        child->show();
    }
    if (controller)
        controller->_container = this;
}

UIMessageContainer::~UIMessageContainer() {
    for (const auto& w : _loading)
        if (w)
            w->deleteLater();
}

QWidget* UIMessageContainer::loadingLayer() const {
    for (auto it = _loading.crbegin(); it != _loading.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

int UIMessageContainer::loadingLayerCount() const {
    int n = 0;
    for (const auto& w : _loading)
        n += w ? 1 : 0;
    return n;
}

void UIMessageContainer::place(QWidget* w) {
    if (UIOverlayHost* host = UIOverlayHost::of(this)) {
        host->addOverlay(w, UIOverlayHost::Layer::log, true);
        host->setModal(w, true);
    } else {
        w->setParent(this);
        w->setGeometry(rect());
        w->show();
        w->raise();
    }
}

// The earlier layer is removed first, so the list never holds more than one layer, and a null
// widget just closes the current one.
void UIMessageContainer::pushLoading(QWidget* w) {
    popLoading();
    if (!w)
        return;
    _loading.append(w);
    place(w);
}

void UIMessageContainer::popLoading() {
    // Entries whose widgets were already deleted are purged first, so the entry taken is the last
    // one still alive.
    _loading.removeAll(QPointer<QWidget>());
    if (_loading.isEmpty())
        return;
    QPointer<QWidget> last = _loading.takeLast();
    if (last) {
        last->hide();
        last->deleteLater();
    }
}

void UIMessageContainer::resizeEvent(QResizeEvent*) {
    if (_child)
        _child->setGeometry(rect());
    // Layers handed to an overlay host are sized by the host; only layers placed as children here
    // follow the container's size.
    for (const auto& w : _loading)
        if (w && w->parentWidget() == this)
            w->setGeometry(rect());
}
