#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

// Keeps keyboard, mouse, wheel and shortcut input away from what a modal layer
// covers.  Owners (a navigator with a modal route on top, the loading overlay)
// say which widgets they block and where focus should go instead.  One guard serves the
// run (its host's service); with none made nothing is blocked.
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
    void onFocusChanged(QWidget* old, QWidget* now);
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
