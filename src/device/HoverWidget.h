#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// Shows its normal child, or its hover child while the pointer is over it;
// the change cross-fades over 200 ms.  Both children fill the widget.
class HoverWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeMs = 200;

    HoverWidget(QWidget* normal, QWidget* hover, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    // Shows the hover child as if the pointer were over it (the keyboard is
    // on the card around it), until unpinned.
    void setPinned(bool pinned);
    bool isPinned() const { return _pinned; }
    QWidget* normalChild() const { return _normal; }
    QWidget* hoverChild() const { return _hover; }
    // The hover child's opacity now (0 = only the normal child shows).
    qreal hoverOpacity() const;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void setHovered(bool hovered);
    void showHover(bool hover);
    void hideHover();

    QWidget* _normal;
    QWidget* _hover;
    QGraphicsOpacityEffect* _effect;
    QPropertyAnimation* _fade;
    bool _hovered = false;
    bool _pinned = false;
    bool _showing = false; // the hover child is shown or fading in
};
