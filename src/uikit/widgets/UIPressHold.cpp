/*
 * Holds back a change while a mouse button is down. The first call for a context during a hold
 * makes a Pending child of that context, found again by its object name; later calls only replace
 * its change, so the last one wins. The Pending watches every application event until no button is
 * down, then queues the change and deletes itself. Being the context's child, it goes when the
 * context is deleted, and its queued call goes with it.
 */
#include "uikit/widgets/UIPressHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

namespace {

constexpr const char* kPendingName = "UIPressHoldPending";

// Watches the whole application for the end of the hold, then runs the
// latest change once.
class Pending final : public QObject {
public:
    explicit Pending(QObject* context) : QObject(context) {
        setObjectName(QString::fromLatin1(kPendingName));
        qApp->installEventFilter(this);
    }
    void set(std::function<void()> change) { _change = std::move(change); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::ApplicationStateChange:
        case QEvent::WindowDeactivate:
            // Several event types are watched because a release can reach no widget of this
            // program, as when the window is deactivated mid-hold; _done makes the end fire once.
            if (!_done && QGuiApplication::mouseButtons() == Qt::NoButton) {
                _done = true;
                qApp->removeEventFilter(this);
                // After the release has reached its receiver.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // The change is moved out before the call so the Pending holds none while
                        // it is being deleted.
                        const auto change = std::move(_change);
                        deleteLater();
                        if (change)
                            change();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> _change;
    bool _done = false;
};

} // namespace

void UIPressHold::afterRelease(QObject* context, std::function<void()> change) {
    if (!context)
        return;
    auto* pending = static_cast<Pending*>(context->findChild<QObject*>(
        QString::fromLatin1(kPendingName), Qt::FindDirectChildrenOnly));
    // With no button down and nothing waiting it runs at once; if a change is already waiting, the
    // new one takes its place instead, so it cannot run before the release.
    if (QGuiApplication::mouseButtons() == Qt::NoButton && !pending) {
        change();
        return;
    }
    if (!pending)
        pending = new Pending(context);
    pending->set(std::move(change));
}
