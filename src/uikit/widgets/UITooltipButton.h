#pragma once

#include <QPointer>
#include <QWidget>

class UIText;

// A child in a 40-wide box with a dark tip shown below it while hovered.
class UITooltipButton : public QWidget {
    Q_OBJECT
public:
    UITooltipButton(QWidget* child, const QString& tooltip, int height, QWidget* parent = nullptr);
    ~UITooltipButton() override;

    QString tooltipText() const { return _tip; }
    // The tip while shown, else null.
    QWidget* tipWidget() const { return _bubble; }
    void showTip();
    void hideTip();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QString _tip;
    QPointer<QWidget> _bubble;
};
