#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
#include "uikit/overlay/UIOverlayHost.h"

// The log view's layer of the window: while the log view is on, a small "L"
// button floats at the left edge, half way down; it opens the log page.
class LogLayer : public QObject {
    Q_OBJECT
public:
    static inline const QString kButtonName = QStringLiteral("LogFloatButton");
    static constexpr int kExtent = 50;

    explicit LogLayer(UIOverlayHost* host, QObject* parent = nullptr);

    QWidget* button() const { return button_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void place();

    QPointer<UIOverlayHost> host_;
    QPointer<QWidget> button_;
};
