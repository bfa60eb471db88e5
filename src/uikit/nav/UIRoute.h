#pragma once

#include "uikit/nav/UIRouteResult.h"
#include "uikit/nav/UITransitions.h"

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class UINavigator;
class UIRoute;

struct UIRouteSettings {
    QString name;
    QVariant arguments;
};

// The widget a route places in its navigator: the page, and for modal routes
// the barrier around it.  Escape goes to the route.
class UIRouteHost : public QWidget {
    Q_OBJECT
public:
    UIRouteHost(UIRoute* route, QWidget* parent);
    UIRoute* route() const { return _route; }
    QWidget* page() const { return _page; }
    void setPage(QWidget* page);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    QPointer<UIRoute> _route;
    QPointer<QWidget> _page;
};

// A page route: the page fills the navigator; `none` shows and removes it at
// once, `fadeIn` and the slides animate over 250 ms.  Subclasses make modal
// routes (barrier, own layout and animation).
class UIRoute : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    UIRoute(Builder builder, UIRouteSettings settings = {},
            TransitionType transition = TransitionType::none);
    ~UIRoute() override;

    const UIRouteSettings& settings() const { return _settings; }
    QString name() const { return _settings.name; }
    UINavigator* navigator() const { return _navigator; }
    UIRouteHost* host() const { return _host; }
    QWidget* page() const { return _host ? _host->page() : nullptr; }
    UIRouteResult result() const { return _result; }
    TransitionType transition() const { return _transition; }

    bool isActive() const;  // in its navigator's history
    bool isCurrent() const; // the top route
    bool isFirst() const;
    // There is a route below it in its navigator.
    bool canPop() const;
    // Closes this route (popping it when on top, removing it otherwise).
    void close(const QVariant& result = {});

    // Page routes are covered/uncovered for route observers.
    virtual bool isPageRoute() const { return true; }
    // An opaque route hides the routes below it once it is in.
    virtual bool opaque() const { return true; }
    // A modal route takes all input of its navigator while it is active.
    virtual bool modal() const { return false; }
    // Its page is a dialog (a menu is modal but no dialog).
    virtual bool isDialog() const { return false; }
    virtual QColor barrierColor() const { return QColor(Qt::transparent); }
    // Escape reached the route; true when handled (a refused close counts).
    virtual bool handleEscape() { return false; }
    // A press on the barrier (outside the page).
    virtual void barrierTapped() {}
    // Places the page inside the host.
    virtual void layoutPage(QWidget* page, const QRect& area);

    // The route enclosing a widget, if any.
    static UIRoute* of(const QWidget* widget);

signals:
    void entered(); // the entrance transition has finished

protected:
    // Runs the entrance/exit transition and calls `done` at its end (at once
    // when the duration is 0).
    virtual void animateIn(std::function<void()> done);
    virtual void animateOut(std::function<void()> done);
    // Called once the page is built and placed.
    virtual void didInstall() {}

    // Fades the whole host between two opacities.
    void fadeHost(qreal from, qreal to, int ms, std::function<void()> done);

private:
    friend class UINavigator;
    void install(UINavigator* navigator);

    Builder _builder;
    UIRouteSettings _settings;
    TransitionType _transition;
    QPointer<UINavigator> _navigator;
    QPointer<UIRouteHost> _host;
    UIRouteResult _result;
    QPointer<QWidget> _savedFocus;
    bool _entering = false;
    bool _exiting = false;
};

// A modal route drawn over the routes beneath: barrier, page centred at its
// preferred size, fade transition.
class UIModalRoute : public UIRoute {
    Q_OBJECT
public:
    struct Options {
        QColor barrierColor = QColor(0, 0, 0, 0x8A);
        bool barrierDismissible = false;
        bool escapeDismisses = false;
        int transitionMs = UITransitions::dialogMs;
    };
    UIModalRoute(Builder builder, UIRouteSettings settings, Options options);

    bool isPageRoute() const override { return false; }
    bool opaque() const override { return false; }
    bool modal() const override { return true; }
    bool isDialog() const override { return true; }
    QColor barrierColor() const override { return _options.barrierColor; }
    bool handleEscape() override;
    void barrierTapped() override;
    void layoutPage(QWidget* page, const QRect& area) override;

protected:
    void animateIn(std::function<void()> done) override;
    void animateOut(std::function<void()> done) override;

    Options _options;
};

// The desktop dialog route: dark barrier that does not dismiss, Escape refused.
class UIDialogRoute : public UIModalRoute {
    Q_OBJECT
public:
    UIDialogRoute(Builder builder, UIRouteSettings settings = {});
};
