#include "uikit/widgets/UILanguageHost.h"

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
        if (_rebuilt)
            _rebuilt();
    }
    QWidget::changeEvent(e);
}
