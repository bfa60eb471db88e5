/*
 * Shows a round "L" button on the overlay host's log layer while LogProvider's showLog flag is on.
 * Each changed signal runs update, which makes the button when the flag turns on and drops it when
 * it turns off. An event filter on the host re-centres it vertically whenever the host is resized.
 * The button opens the log page through ShellHooks, both from the focus helper's activation and
 * from a mouse click.
 */
#include "app/LogLayer.h"

#include "app/ShellHooks.h"
#include "core/log/LogData.h"
#include "state/LogProvider.h"
#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIFocusable.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
class LogFloatButton : public QWidget {
public:
    LogFloatButton() {
        setFixedSize(LogLayer::kExtent, LogLayer::kExtent);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("L"));
        UIFocusable::make(
            this,
            [] {
                // The hook may be left empty, and then activation does nothing.
                if (ShellHooks::current().openLogPage)
                    ShellHooks::current().openLogPage();
            },
            QAccessible::Button, 25);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(UIColor::tertiaryText());
        // A radius of 25 on the 50 by 50 rect turns it into a circle.
        p.drawRoundedRect(QRectF(rect()), 25, 25);
        const UITextStyle style = UITextStyles::kit(16, 500, UIColor::white());
        p.setFont(style.font());
        p.setPen(UIColor::white());
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("L"));
    }
    // The press is accepted so that the release comes back to this widget and does not reach what
    // lies beneath.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        // A release outside the button cancels the click, as it does on a standard button.
        if (!rect().contains(e->position().toPoint()))
            return;
        if (ShellHooks::current().openLogPage)
            ShellHooks::current().openLogPage();
    }
};
} // namespace

LogLayer::LogLayer(UIOverlayHost* host, QObject* parent) : QObject(parent), host_(host) {
    connect(&LogProvider::provider(), &LogProvider::changed, this, &LogLayer::update);
    if (host)
        host->installEventFilter(this);
    update();
}

void LogLayer::update() {
    const bool on = LogProvider::provider().showLog();
    // The !button_ check keeps it to one button, and a destroyed host, cleared by its QPointer,
    // gets none.
    if (on && !button_ && host_) {
        auto* button = new LogFloatButton;
        button->setObjectName(kButtonName);
        button_ = button;
        host_->addOverlay(button, UIOverlayHost::Layer::log, false);
        // Placed before show(), so it first appears at its final position.
        place();
        button->show();
    } else if (!on && button_) {
        button_->hide();
        // Hidden at once, while the deletion waits for the event loop.
        button_->deleteLater();
        button_ = nullptr;
    }
}

void LogLayer::place() {
    // With a host height of 600, y is (600 - 50) / 2 = 275.
    if (button_ && host_)
        button_->move(0, (host_->height() - kExtent) / 2);
}

bool LogLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize)
        place();
    // The filter only watches and lets every event go on.
    return QObject::eventFilter(watched, event);
}
