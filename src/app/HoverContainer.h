#pragma once

#include <QWidget>
#include <functional>

class QNFontIcon;

// The sidebar's update icon: pink, lighter while the pointer is over it; a
// click runs the update check.
class HoverContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kIconSize = 16;

    explicit HoverContainer(std::function<void()> onTap, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    QNFontIcon* icon() const { return icon_; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void applyColour();

    std::function<void()> onTap_;
    QNFontIcon* icon_;
    bool hovered_ = false;
};
