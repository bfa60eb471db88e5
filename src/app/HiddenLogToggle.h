#pragma once

#include "core/util/ScopedConnection.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class ComboClock;
class QKeyEvent;
class QWidget;

// The hidden way into the log view: tap the page (three quick taps when no
// text field has focus, so that the page itself takes the keys; other
// focused controls do not pass keys on), then within
// 3 s of the last tap hold Space, Arrow Down and the main keyboard's 0
// together.  Each such combination toggles the log view once.
class HiddenLogToggle : public QObject {
    Q_OBJECT
public:
    // The keys that matter; the keypad's 0 is not the main keyboard's.
    enum class Key { other, space, arrowDown, digit0 };

    enum class Variant {
        // A toggle ends the combination: a new tap is needed for the next.
        startPage,
        // A toggle keeps the tap count: the same keys toggle again until the
        // next tap restarts the count and its timer.
        tabPage,
    };

    static constexpr int kComboWindowMs = 3000;
    static constexpr int kTapIntervalMs = 500;
    static constexpr int kTapsForFocus = 3;

    // Without a clock the system clock is used.  The default action flips
    // LogProvider::showLog.
    explicit HiddenLogToggle(Variant variant, ComboClock* clock = nullptr,
                             QObject* parent = nullptr);
    ~HiddenLogToggle() override;

    // Watches `page`: every press or double-click anywhere inside it is a tap,
    // and key presses and releases are read while the focus is inside it.  On
    // the third quick tap `page` takes the keyboard focus.
    void attach(QWidget* page);

    // The steps, for callers that see the events themselves.
    void tapDown();
    void keyDown(Key key);
    void keyUp(Key key);

    // Cancels a running timer first.
    void setClock(ComboClock* clock);
    void setOnToggle(std::function<void()> action) { onToggle_ = std::move(action); }
    void setOnFocusRequest(std::function<void()> action) { onFocusRequest_ = std::move(action); }

    int tapCount() const { return tapCount_; }
    bool timerRunning() const { return timerId_.has_value(); }
    QSet<Key> pressedKeys() const { return pressed_; }

    static Key keyOf(const QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartTimer();
    void cancelTimer();
    bool inside(const QObject* watched) const;

    Variant variant_;
    ComboClock* clock_;
    int tapCount_ = 0;
    qint64 lastTapMs_ = 0;
    QSet<Key> pressed_;
    std::optional<int> timerId_;
    std::function<void()> onToggle_;
    std::function<void()> onFocusRequest_;
    QPointer<QWidget> page_;
    struct PressKey {
        int type = 0;
        quint64 timestamp = 0;
        QPointF globalPos;
        bool operator==(const PressKey&) const = default;
    };
    PressKey lastPress_;
    ScopedConnection focusWatch_; // ends first
};

inline size_t qHash(HiddenLogToggle::Key key, size_t seed = 0) {
    return ::qHash(static_cast<int>(key), seed);
}
