#pragma once

class QKeyEvent;

// How the kit's controls answer the keyboard: Enter acts on press, Space on
// release (as a tap does), and held-down repeats do nothing more.
class UIKeyActivation {
public:
    enum class Step {
        ignored,   // not a key of ours: pass it on
        taken,     // ours, nothing to do (a repeat)
        spaceDown, // Space went down: show the pressed look
        activate,  // act now
    };

    Step press(const QKeyEvent* e);
    Step release(const QKeyEvent* e);
    // Focus left: a Space still down no longer acts.
    void reset() { _spaceDown = false; }
    bool spaceDown() const { return _spaceDown; }

private:
    bool _spaceDown = false;
};
