#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// Keeps keyboard, mouse, wheel and shortcut input away from what a modal layer
// covers.  Owners (a navigator with a modal route on top, the loading overlay)
// say which widgets they block and where focus should go instead.  One guard serves the
// run (its host's service); with none made nothing is blocked.
// It also keeps the keyboard on a page: a focused control that is hidden or
// deleted hands the focus to the control of its page or dialog nearest to
// where it stood, never to the window's caption nor to nothing.
class UIModalGuard : public QObject {
    Q_OBJECT
public:
    UIModalGuard();
    ~UIModalGuard() override;

    using Blocks = std::function<bool(QWidget* target)>;
    using FocusTarget = std::function<QWidget*()>;
    using Scope = std::function<QWidget*()>;

    // Replaces the owner's rule; focus inside the blocked part moves out at
    // once, to `focusTarget`.  `scope` is the modal layer itself (the focus
    // target when not given): Tab cycles within the topmost one.
    static void set(QObject* owner, Blocks blocks, FocusTarget focusTarget, Scope scope = {});
    static void clear(QObject* owner);
    static bool isBlocked(QWidget* target);
    // The topmost modal layer of `window`, or null when none is open.
    static QWidget* topScope(const QWidget* window);
    // Moves the focus from `from` to the next (or previous) Tab stop that no
    // modal layer covers, within the topmost layer when one is open; false
    // when there is none to go to.
    static bool focusNext(QWidget* from, bool backwards = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The guard of the run, or null when none is made (or the run has ended).
    static UIModalGuard* running();
    void install();
    void onFocusChanged(QWidget* old, QWidget* now);
    // The focused control `gone` is being hidden: a control of its page
    // takes the focus before Qt hands it on along the window's Tab chain.
    static void keepOnPage(QWidget* gone);
    // The focused control `old` lost the focus to nothing: when that is
    // because it is deleted or hidden, a control of its page takes it once
    // the page has settled (a list renewed in its place).
    void keepOnPageLater(QWidget* old);
    void moveFocusOut();
    // Tab and Shift+Tab under a modal layer: on to the next Tab stop that is
    // not blocked, so the keyboard stays on the layer and cycles through it.
    bool moveTabFocus(QWidget* from, bool backwards);

    struct Rule {
        QPointer<QObject> owner;
        Blocks blocks;
        FocusTarget focusTarget;
        Scope scope;
    };
    QList<Rule> _rules;
    bool _installed = false;
};
