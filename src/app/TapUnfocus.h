#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

// A tap inside the window that lands on neither the focused text field nor a
// control of its own takes the focus away from that field.
class TapUnfocus : public QObject {
    Q_OBJECT
public:
    explicit TapUnfocus(QWidget* window, QObject* parent = nullptr);
    ~TapUnfocus() override;

    static bool isTextField(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    quint64 lastTimestamp_ = 0;
    QPointF lastPos_;
};
