/*
 * Stacks rows in a zero-margin column inside a card, putting a UIGroupLine after each non-null
 * child. The group filters each child's events and recomputes which lines show whenever a child is
 * shown or hidden.
 */
#include "uikit/widgets/UIGroup.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UICard.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

UIGroupLine::UIGroupLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UIGroupLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The hairline starts 13 in from the left; qMax keeps the width from going negative on widgets
    // narrower than 13.
    p.fillRect(QRect(13, 0, qMax(0, width() - 13), 1), UIColor::tertiaryBoder());
}

UIGroup::UIGroup(const QList<QWidget*>& children, std::optional<UIBorderSide> border,
                 QWidget* parent)
    : QWidget(parent) {
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (QWidget* c : children) {
        // Null entries get neither a slot nor a line, so _lines[i] still pairs with _children[i].
        if (!c)
            continue;
        _children.append(c);
        col->addWidget(c);
        auto* line = new UIGroupLine;
        col->addWidget(line);
        _lines.append(line);
        c->installEventFilter(this);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new UICard(column, {.border = border}));
    // Run once here because children may arrive already hidden.
    updateLines();
}

QList<QWidget*> UIGroup::rows() const {
    QList<QWidget*> out;
    for (const auto& c : _children)
        if (c)
            out.append(c);
    return out;
}

QList<UIGroupLine*> UIGroup::visibleLines() const {
    QList<UIGroupLine*> out;
    for (UIGroupLine* l : _lines)
        if (!l->isHidden())
            out.append(l);
    return out;
}

// Rows A and B shown and C hidden: lastKept is 1, so only A's line shows. A deleted child counts
// as hidden.
void UIGroup::updateLines() {
    int lastKept = -1;
    for (int i = 0; i < _children.size(); ++i)
        if (_children[i] && !_children[i]->isHidden())
            lastKept = i;
    for (int i = 0; i < _children.size(); ++i) {
        const bool kept = _children[i] && !_children[i]->isHidden();
        _lines[i]->setVisible(kept && i != lastKept);
    }
}

bool UIGroup::eventFilter(QObject* o, QEvent* e) {
    // These are sent when the child itself is shown or hidden, which is what isHidden() reflects.
    if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent)
        updateLines();
    return QWidget::eventFilter(o, e);
}

UIGroupTitle::UIGroupTitle(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(13, 28, 13, 8);
    auto* t = new UIText(text.toUpper(), UITextStyles::gruopTitle());
    t->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    l->addWidget(t, 0, Qt::AlignLeft | Qt::AlignBottom);
}
