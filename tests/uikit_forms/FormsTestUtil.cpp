/*
 * Builds the windows that host widgets under test and sends them input through the top-level's
 * QWindow. Sending input that way lets hit testing, masks and modal layers decide which widget
 * receives each event. Every input helper ends with processEvents, so its effects are visible when
 * it returns.
 */
#include "tests/uikit_forms/FormsTestUtil.h"

#include "tests/support/KitWindow.h"
#include "tests/support/TestSupport.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace formstest {

using kittest::activate;

Window makeWindow(QWidget* first, QSize size) {
    // Set before the window is built, so its navigator's transitions run without waiting.
    UITransitions::setDurationScale(0); // no animation waits in tests
    kittest::KitWindow w =
        kittest::makeKitWindow([first]() -> QWidget* { return first ? first : new QWidget; }, size,
                               QStringLiteral("Start"));
    return Window{std::move(w.window), w.host, w.root, first};
}

std::unique_ptr<QWidget> showInWindow(QWidget* content, QSize size) {
    auto w = std::make_unique<QWidget>();
    w->resize(size);
    auto* l = new QVBoxLayout(w.get());
    // 10 px margins and a trailing stretch keep the content at the top-left of the window.
    l->setContentsMargins(10, 10, 10, 10);
    l->addWidget(content);
    l->addStretch(1);
    activate(w.get());
    return w;
}

void clickAt(QWidget* w, QPoint pos) {
    QWidget* top = w->window();
    // mapTo turns `pos` from w's coordinates into the top-level's. The click goes to the window
    // handle, which exists only once the top-level has been shown.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, pos));
    QCoreApplication::processEvents();
}

void click(QWidget* w) {
    clickAt(w, w->rect().center());
}

void moveTo(QWidget* w, QPoint pos) {
    QWidget* top = w->window();
    QTest::mouseMove(top->windowHandle(), w->mapTo(top, pos));
    QCoreApplication::processEvents();
}

void typeText(QWidget* focused, const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        QString ch = text.mid(i, 1);
        // A high surrogate followed by another code unit is sent as one two-unit string, and i is
        // stepped past the low surrogate.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            ch = text.mid(i++, 2);
        // ASCII characters get the key code of their upper-case form, since Qt's letter keys are
        // upper-case; "a" becomes Qt::Key_A with text "a". Other characters get Qt::Key_unknown
        // and are carried by the text alone.
        const Qt::Key key = ch.size() == 1 && ch[0].unicode() < 0x80
                                ? Qt::Key(ch[0].toUpper().unicode())
                                : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, focused, key, ch, Qt::NoModifier);
    }
    QCoreApplication::processEvents();
}

void commitText(QWidget* editor, const QString& text) {
    QInputMethodEvent ev;
    // An input-method event with only a commit string and no preedit text.
    ev.setCommitString(text);
    QApplication::sendEvent(editor, &ev);
    QCoreApplication::processEvents();
}

void pressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods) {
    QTest::keyClick(w, key, mods);
    QCoreApplication::processEvents();
}

void paste(QWidget* editor, const QString& text) {
    // Overwrites the system clipboard before pressing Ctrl+V.
    QGuiApplication::clipboard()->setText(text);
    pressKey(editor, Qt::Key_V, Qt::ControlModifier);
}

void flushDeletes() {
    QCoreApplication::processEvents();
    // Deferred deletions are not run by processEvents called from outside the event loop, so they
    // are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool focus(QWidget* w) {
    w->setFocus(Qt::MouseFocusReason);
    // Waits up to 2 s and returns false if the widget never gets the focus.
    return testsupport::waitUntil([w] { return w->hasFocus(); }, 2000);
}

} // namespace formstest
