/*
 * A one-shot completion shared by every copy: callbacks and suspended coroutines queue on the
 * shared state until complete runs them once. After that, then and co_await see the stored value
 * at once.
 */
#include "uikit/nav/UIRouteResult.h"

UIRouteResult::UIRouteResult() : _s(std::make_shared<UIRouteResultState>()) {}

UIRouteResult UIRouteResult::completed(const QVariant& value) {
    UIRouteResult r;
    r.complete(value);
    return r;
}

bool UIRouteResult::isCompleted() const {
    return _s->done;
}

QVariant UIRouteResult::value() const {
    return _s->value;
}

void UIRouteResult::then(QObject* guard, Callback fn) const {
    if (!fn)
        return;
    if (_s->done) {
        fn(_s->value);
        return;
    }
    _s->waiters.push_back({guard != nullptr, QPointer<QObject>(guard), std::move(fn)});
}

void UIRouteResult::complete(const QVariant& value) const {
    if (_s->done)
        return;
    // Waiters are moved out before any of them runs. A callback that calls then or complete
    // therefore sees the finished state, and the list being walked does not change under it.
    // Guarded callbacks run only while their guard lives, and coroutines resume after all
    // callbacks.
    auto keep = _s; // a callback may drop the last handle
    keep->done = true;
    keep->value = value;
    auto waiters = std::move(keep->waiters);
    auto coroutines = std::move(keep->coroutines);
    keep->waiters.clear();
    keep->coroutines.clear();
    for (auto& w : waiters)
        if (!w.guarded || w.guard)
            w.fn(keep->value);
    for (auto h : coroutines)
        h.resume();
}

bool UIRouteResult::Awaiter::await_ready() const noexcept {
    return state->done;
}

void UIRouteResult::Awaiter::await_suspend(std::coroutine_handle<> h) const {
    state->coroutines.push_back(h);
}

QVariant UIRouteResult::Awaiter::await_resume() const {
    return state->value;
}
