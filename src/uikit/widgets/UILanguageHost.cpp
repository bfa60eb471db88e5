#include "uikit/widgets/UILanguageHost.h"

#include "uikit/widgets/UIFocus.h"

#include <QEvent>
#include <QVBoxLayout>

UILanguageHost::UILanguageHost(Build build, std::function<void()> rebuilt, QWidget* parent)
    : QWidget(parent), _build(std::move(build)), _rebuilt(std::move(rebuilt)) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _content = _build();
    _layout->addWidget(_content);
}

void UILanguageHost::keepTabOrder() {
    // New widgets join the end of the window's Tab chain; the content goes
    // back where the old one was, right after this host, as on screen.
    QList<QWidget*> stops;
    for (QWidget* w = _content->nextInFocusChain(); w && w != _content; w = w->nextInFocusChain()) {
        if (_content->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus && !w->focusProxy())
            stops << w;
    }
    if (_content->focusPolicy() != Qt::NoFocus)
        stops.prepend(_content);
    UIFocus::placeAfter(this, stops);
}

void UILanguageHost::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange && _content) {
        // The old content still takes part in this event's delivery, so it
        // goes later.
        QWidget* old = _content;
        old->hide();
        _layout->removeWidget(old);
        old->deleteLater();
        _content = _build();
        _layout->addWidget(_content);
        keepTabOrder();
        if (_rebuilt)
            _rebuilt();
    }
    QWidget::changeEvent(e);
}
