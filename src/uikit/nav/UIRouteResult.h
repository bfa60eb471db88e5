#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

// The completion of a route: completes once, with the value the route was
// closed with (an invalid QVariant for "no value").  Copies share one state.
// Callbacks run on the interface thread when the route closes; an awaiting
// coroutine resumes there too.
class UIRouteResult {
public:
    using Callback = std::function<void(const QVariant&)>;

    UIRouteResult();
    static UIRouteResult completed(const QVariant& value = {});

    bool isCompleted() const;
    QVariant value() const;

    // Runs `fn` on completion (at once when already complete).  With a guard,
    // nothing runs once the guard is gone.
    void then(QObject* guard, Callback fn) const;
    void then(Callback fn) const { then(nullptr, std::move(fn)); }

    // The first call wins; later ones are ignored.
    void complete(const QVariant& value = {}) const;

    struct Awaiter {
        std::shared_ptr<struct UIRouteResultState> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h) const;
        QVariant await_resume() const;
    };
    Awaiter operator co_await() const { return Awaiter{_s}; }

private:
    std::shared_ptr<struct UIRouteResultState> _s;
};

struct UIRouteResultState {
    bool done = false;
    QVariant value;
    struct Waiter {
        bool guarded = false;
        QPointer<QObject> guard;
        UIRouteResult::Callback fn;
    };
    std::vector<Waiter> waiters;
    std::vector<std::coroutine_handle<>> coroutines;
};
