#pragma once

// How both bench programs tell that their first window is on the screen: the
// first frame painted.  Painting and the flush to the screen happen in one
// pass of the event loop, so a call posted from the first paint event runs
// once that frame is out; it is posted before anything the paint itself sets
// going.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace benchframe {

inline void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class FirstFrameWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A widget drawn into a picture before its window shows is no frame.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window()->isVisible()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                // The moment on the clock the bench started us by, so the
                // figure does not depend on when the bench reads our output.
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                const long long us =
                    std::chrono::duration_cast<std::chrono::microseconds>(now).count();
                std::printf("shown %lld\n", us);
                std::fflush(stdout);
                deleteLater();
            });
        }
        return false;
    }
};

// Call once the application object exists.
inline void watchFirstFrame() {
    auto* watch = new FirstFrameWatch(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

} // namespace benchframe
