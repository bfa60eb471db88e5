#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

// Awaits the next emission of a signal, or the end of a time limit.
//
// QCoro's own signal wait takes the signal through a queued connection: a
// signal emitted twice before the first delivery reaches the wait's freed
// state with its second delivery (a crash).  Here the signal is taken at once
// and only the resumption is queued, through a state the resumption can
// outlive.  The object must live on the awaiting thread.
namespace signal_wait {

// What is left of `deadline` as a wait's limit in milliseconds, at least
// `atLeast` (0: an expired deadline waits no more).
inline int msLeft(const QDeadlineTimer& deadline, int atLeast = 0) {
    return int(std::max<qint64>(atLeast, deadline.remainingTime()));
}

namespace detail {

template <typename Tuple> struct State {
    std::optional<Tuple> value;
    std::coroutine_handle<> handle;
    bool finished = false;
    QMetaObject::Connection signal;
    QMetaObject::Connection destroyed;
    std::unique_ptr<QTimer> timer;
    // Resumptions are queued to this, on the awaiting thread.
    std::unique_ptr<QObject> anchor = std::make_unique<QObject>();

    void finish(std::optional<Tuple> result, const std::shared_ptr<State>& self) {
        if (finished)
            return;
        finished = true;
        value = std::move(result);
        QObject::disconnect(signal);
        QObject::disconnect(destroyed);
        if (timer)
            timer->stop();
        std::weak_ptr<State> weak = self;
        QMetaObject::invokeMethod(
            anchor.get(),
            [weak] {
                if (const auto state = weak.lock(); state && state->handle)
                    std::exchange(state->handle, {}).resume();
            },
            Qt::QueuedConnection);
    }
};

template <typename Tuple> class Awaiter {
public:
    explicit Awaiter(std::shared_ptr<State<Tuple>> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state_->handle = handle; }
    std::optional<Tuple> await_resume() { return std::move(state_->value); }

private:
    std::shared_ptr<State<Tuple>> state_;
};

} // namespace detail

// The signal's arguments, or nothing when the time ran out (timeoutMs < 0:
// no limit) or the object went away.
template <typename T, typename R, typename... Args>
QCoro::Task<std::optional<std::tuple<std::remove_cvref_t<Args>...>>>
next(T* object, R (T::*signal)(Args...), int timeoutMs = -1) {
    using Tuple = std::tuple<std::remove_cvref_t<Args>...>;
    using State = detail::State<Tuple>;
    if (!object)
        co_return std::nullopt;
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    state->signal = QObject::connect(
        object, signal, state->anchor.get(),
        [weak](const std::remove_cvref_t<Args>&... args) {
            if (const auto s = weak.lock())
                s->finish(Tuple(args...), s);
        },
        Qt::DirectConnection);
    state->destroyed = QObject::connect(object, &QObject::destroyed, state->anchor.get(), [weak] {
        if (const auto s = weak.lock())
            s->finish(std::nullopt, s);
    });
    if (timeoutMs >= 0) {
        state->timer = std::make_unique<QTimer>();
        state->timer->setSingleShot(true);
        QObject::connect(state->timer.get(), &QTimer::timeout, state->anchor.get(), [weak] {
            if (const auto s = weak.lock())
                s->finish(std::nullopt, s);
        });
        state->timer->start(timeoutMs);
    }
    co_return co_await detail::Awaiter<Tuple>(state);
}

} // namespace signal_wait
