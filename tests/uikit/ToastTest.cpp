/*
 * Exercises the toast and loading layers of the overlay host through a real window built by
 * makeRoot. It checks that blank messages are rejected, that each toast type has its text colour
 * and a fixed card geometry, and that a newer toast replaces the older one and runs its own
 * display time. It also checks that the card blocks input only over itself. The loading overlay
 * covers the whole host and swallows mouse and keyboard input until close, which also removes
 * toasts. Further tests cover UserNotice routing, the z order of routes, message-container loading
 * layers and toasts, and cleanup at the end of a ServiceHost scope.
 */
#include "base/ServiceHost.h"
#include "core/util/UserNotice.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestUtil.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIMessageContainer.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIActivityIndicator.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Fixture with a page whose first row is a 60-high button, the row where toast cards appear, so
// clicks beside or on a card show whether the card passes input through.
class ToastTest : public ::testing::Test {
protected:
    // Runs before each test and rebuilds the window, so no toast or overlay carries over between
    // tests.
    void SetUp() override {
        // A scale of zero makes transitions finish at once, so card geometry and deletions are
        // final right after each show or close call.
        UITransitions::setDurationScale(0);
        clicks = 0;
        field = new QLineEdit;
        auto* p = new QWidget;
        auto* l = new QVBoxLayout(p);
        // A full-width button across the card's row, and a field.
        button = UIButton::primary([this] { ++clicks; }, "Under");
        button->setFixedHeight(60);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(button);
        l->addWidget(field);
        l->addStretch();
        w = makeRoot(p);
        // Lets the layout run, so the button and field have their final geometry before any test
        // clicks at them.
        QCoreApplication::processEvents();
    }
    // Finds the card's text by its object name; null when no card is shown, so callers that
    // dereference it need a card up.
    static UIText* cardText() {
        return UIToast::currentCard() ? UIToast::currentCard()->findChild<UIText*>("UIToastText")
                                      : nullptr;
    }
    // Closed cards go through deferred deletion, so QPointer checks only see them gone once
    // DeferredDelete events are delivered here.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    RootWindow w;
    UIButton* button = nullptr;
    QLineEdit* field = nullptr;
    // Counts presses of the page button; SetUp resets it to zero.
    int clicks = 0;
};

} // namespace

TEST_F(ToastTest, BlankMessagesShowNothing) {
    // A null string, spaces only, and mixed newline, tab and space all count as blank.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n\t ")}) {
        // showMsg returns a falsy handle for blank text, and the typed shortcuts below add no card
        // and no toast overlay either.
        EXPECT_FALSE(bool(UIToast::showMsg(blank, UIToastType::error)));
        UIToast::showSuccessMsg(blank);
        UIToast::showWarningMsg(blank);
        UIToast::showErrorMsg(blank);
        EXPECT_EQ(UIToast::currentCard(), nullptr);
        EXPECT_TRUE(w.host->overlays(UIOverlayHost::Layer::toast).isEmpty());
    }
    EXPECT_EQ(uiToastTypeName(UIToastType::warning), QStringLiteral("UIToastType.warning"));
}

TEST_F(ToastTest, CardLooksAndPlacement) {
    struct Case {
        UIToastType type;
        QColor color;
    };
    // Each toast type is paired with the text colour its card must use.
    for (const Case c : {Case{UIToastType::success, UIColor::secondaryMain()},
                         Case{UIToastType::warning, UIColor::warningFont()},
                         Case{UIToastType::error, UIColor::dangerFont()}}) {
        EXPECT_TRUE(bool(UIToast::showMsg("Saved", c.type)));
        QWidget* card = UIToast::currentCard();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->size(), QSize(330, 60));
        // The card is centred horizontally; for an 800-wide host, x is (800 - 330) / 2 = 235.
        EXPECT_EQ(card->x(), (w.host->width() - 330) / 2);
        // The card sits 1 % of the free height from the top; for a 600-high host, that is
        // qRound(540 * 0.01) = qRound(5.4) = 5.
        EXPECT_EQ(card->y(), qRound((w.host->height() - 60) * 0.01));
        EXPECT_EQ(cardText()->effectiveColor(), c.color);
        // The text takes 250 of the card's 330 pixels.
        EXPECT_EQ(cardText()->width(), 250);
        // Rendered on a transparent background, so the pixel near the top centre shows the card's
        // own white fill and not the page behind it.
        const QImage img = grab(card);
        EXPECT_TRUE(near(img.pixelColor(165, 2), QColor(Qt::white)))
            << uiToastTypeName(c.type).toStdString();
        // The card and its shadow stay inside the window; the shadow still
        // falls below the card.
        for (QWidget* layer : w.host->overlays(UIOverlayHost::Layer::toast))
            EXPECT_TRUE(w.window->rect().contains(
                QRect(layer->mapTo(w.window.get(), QPoint()), layer->size())))
                << layer->mapTo(w.window.get(), QPoint()).y();
        // outsideWindow lists widgets that stick out of the window; on failure the joined list is
        // printed.
        EXPECT_TRUE(layoutcheck::outsideWindow(w.window.get()).isEmpty())
            << layoutcheck::outsideWindow(w.window.get()).join("\n").toStdString();
        // One pixel just below the card's bottom edge at its horizontal centre; a lightness under
        // 250 shows the shadow darkens it.
        const QImage below =
            w.window->grab(QRect(card->mapTo(w.window.get(), QPoint(165, 61)), QSize(1, 1)))
                .toImage();
        EXPECT_LT(below.pixelColor(0, 0).lightness(), 250);
    }
}

TEST_F(ToastTest, NewToastReplacesOldAndRunsItsOwnTime) {
    // With a 1000 ms display time, each toast is due roughly one second after it is shown.
    UIToast::setDisplayMs(1000);
    UIToast::showSuccessMsg("first");
    QPointer<QWidget> first = UIToast::currentCard();
    // Falls due after the first toast's time (up to 5 % late) and, as the
    // second comes at least 200 ms later, before the second's (up to 5 % early).
    bool firstTimeUp = false;
    QTimer::singleShot(1100, Qt::PreciseTimer, [&] { firstTimeUp = true; });
    QTest::qWait(200); // a gap between the two, however long it takes
    UIToast::showWarningMsg("second");
    QPointer<QWidget> second = UIToast::currentCard();
    // The second show builds a new card instead of reusing the first.
    EXPECT_NE(first, second);
    flushDeletes();
    // The replaced card is deleted at once and does not wait out its own time.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(cardText()->text(), QStringLiteral("second"));
    // The first one's time is up, the second is still shown.
    ASSERT_TRUE(testsupport::waitUntil([&] { return firstTimeUp; }));
    flushDeletes();
    // The second card survives the first card's deadline, so the display timer restarts for each
    // new toast.
    EXPECT_FALSE(second.isNull());
    // Deferred deletes are flushed on every poll, so the wait ends as soon as the second card's
    // own timer removes it.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        flushDeletes();
        return second.isNull();
    }));
}

TEST_F(ToastTest, ToastDoesNotBlockThePageOutsideTheCard) {
    UIToast::showErrorMsg("Something failed");
    QWidget* card = UIToast::currentCard();
    ASSERT_TRUE(card);
    // On the card's row, beside the card: the button beneath takes the click.
    const QPoint beside(card->x() - 20, card->geometry().center().y());
    // A click there reaches the button, so the toast layer only takes input where the card is.
    clickAt(w.window.get(), w.host->mapTo(w.window.get(), beside));
    EXPECT_EQ(clicks, 1);
    // A click on the card neither reaches the page nor closes the card.
    clickAt(w.window.get(), w.host->mapTo(w.window.get(), card->geometry().center()));
    EXPECT_EQ(clicks, 1);
    // The click on the card leaves the same card up.
    EXPECT_EQ(UIToast::currentCard(), card);
    // A sideways swipe takes it away.
    const QPoint c = w.host->mapTo(w.window.get(), card->geometry().center());
    QPointer<QWidget> gone(card);
    // Press, an 80-pixel horizontal move, then release form the swipe; a plain click, as shown
    // above, does not dismiss.
    QTest::mousePress(w.window->windowHandle(), Qt::LeftButton, {}, c);
    QTest::mouseMove(w.window->windowHandle(), c + QPoint(80, 0));
    QTest::mouseRelease(w.window->windowHandle(), Qt::LeftButton, {}, c + QPoint(80, 0));
    // Removal goes through deferred deletion, so deletes are flushed on each poll.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        flushDeletes();
        return gone.isNull();
    }));
}

TEST_F(ToastTest, LongTextEllipsisForErrorsCutForOthers) {
    const QString five =
        "Line one of the text\nLine two of the text\nLine three\nLine four\nLine five";
    UIToast::showErrorMsg(five);
    // Lines as laid out at the text's 250-pixel width; each type keeps at most two of the five.
    QStringList lines = cardText()->visibleLines(250);
    ASSERT_EQ(lines.size(), 2);
    // Error toasts mark the cut with a trailing ellipsis character.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    UIToast::showWarningMsg(five);
    lines = cardText()->visibleLines(250);
    ASSERT_EQ(lines.size(), 2);
    // Warning toasts end the second line where the source line ends, with no ellipsis.
    EXPECT_EQ(lines[1], QStringLiteral("Line two of the text"));
}

TEST_F(ToastTest, LoadingOverlaySwallowsClicksAndTyping) {
    // The field has focus before the overlay appears, so without the overlay the typed keys would
    // land in it.
    field->setFocus();
    QCoreApplication::processEvents();
    UIToast::showLoading();
    QWidget* overlay = UIToast::loadingOverlay();
    ASSERT_TRUE(overlay);
    // The overlay covers the host's whole rect.
    EXPECT_EQ(overlay->geometry(), w.host->rect());
    EXPECT_TRUE(overlay->findChild<UIActivityIndicator*>());
    clickAt(w.window.get(), centreIn(button, w.window.get()));
    EXPECT_EQ(clicks, 0);
    typeText(w.window.get(), "abc");
    // Even keys sent straight to the field leave its text empty, as do keys typed at the window.
    QTest::keyClicks(field, "xyz");
    EXPECT_EQ(field->text(), QString());
    // The backdrop colour 0x3E001044 over the page.
    const QImage img = w.window->grab().toImage();
    // The window's background colour stands for the page under the overlay when the expected blend
    // is computed.
    const QColor under = w.window->palette().color(QPalette::Window);
    EXPECT_TRUE(
        near(img.pixelColor(5, img.height() - 5), over(QColor(0, 0x10, 0x44, 0x3E), under), 3));
    // A toast still shows above it.
    UIToast::showSuccessMsg("Done");
    ASSERT_TRUE(UIToast::currentCard());
    // A toast shown while loading is up is still created and visible.
    EXPECT_TRUE(UIToast::currentCard()->isVisible());

    // One close removes both the loading overlay and the toast.
    UIToast::close();
    flushDeletes();
    EXPECT_EQ(UIToast::loadingOverlay(), nullptr);
    EXPECT_EQ(UIToast::currentCard(), nullptr);
    clickAt(w.window.get(), centreIn(button, w.window.get()));
    // After close, clicks reach the page again.
    EXPECT_EQ(clicks, 1);
    field->setFocus();
    QTest::keyClicks(field, "ok");
    // Typing reaches the field again.
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
}

TEST_F(ToastTest, LoadingHasNoCounterAndCloseRemovesToasts) {
    UIToast::showLoading();
    QWidget* first = UIToast::loadingOverlay();
    // A second showLoading reuses the first overlay instead of stacking another.
    UIToast::showLoading();
    EXPECT_EQ(UIToast::loadingOverlay(), first);
    EXPECT_EQ(w.host->overlays(UIOverlayHost::Layer::loading).size(), 1);
    UIToast::showSuccessMsg("Saved");
    // A single close undoes two showLoading calls, because loading keeps no count, and it clears
    // toasts too.
    UIToast::close();
    flushDeletes();
    EXPECT_FALSE(UIToast::isLoadingShown());
    EXPECT_TRUE(w.host->overlays(UIOverlayHost::Layer::loading).isEmpty());
    EXPECT_TRUE(w.host->overlays(UIOverlayHost::Layer::toast).isEmpty());
    // Loading can be shown again after a close.
    UIToast::showLoading();
    EXPECT_TRUE(UIToast::isLoadingShown());
    EXPECT_TRUE(UIToast::loadingOverlay());
}

TEST_F(ToastTest, UserNoticeGoesThroughTheToasts) {
    // After this, UserNotice::current forwards errors and loading to UIToast.
    UIToast::installUserNotice();
    UserNotice::current().showError("Network error");
    ASSERT_TRUE(cardText());
    EXPECT_EQ(cardText()->text(), QStringLiteral("Network error"));
    UserNotice::current().showLoading();
    EXPECT_TRUE(UIToast::isLoadingShown());
    UserNotice::current().closeLoading();
    EXPECT_FALSE(UIToast::isLoadingShown());
    // Uninstalls the notice so later tests do not forward into this window's toasts.
    UserNotice::install(nullptr);
}

TEST_F(ToastTest, LayersStackInTheirFixedOrder) {
    // A dialog on the root navigator, the log layer, the loading overlay, a toast.
    UIRouter::deskDialogTo([] { return page("Dialog"); });
    MessageController ctl;
    // A controller with no container set does nothing, so the NotYet page is never shown.
    ctl.showLoading(page("NotYet")); // no container: nothing happens
    // The container is placed on the dialog page that deskDialogTo pushed.
    auto* container = new UIMessageContainer(&ctl, new QWidget);
    container->setParent(w.root->topRoute()->page());
    QWidget* logPage = page("LogPage");
    ctl.showLoading(logPage);
    UIToast::showLoading();
    UIToast::showSuccessMsg("Top");
    const QList<QObject*> kids = w.host->children();
    // Index among the host's children; a later child is drawn above an earlier sibling.
    auto z = [&](QWidget* x) { return kids.indexOf(x); };
    // Order from bottom to top is: the root navigator, the log layer, the loading overlay, then
    // the toast card.
    EXPECT_LT(z(w.root), z(logPage));
    EXPECT_LT(z(logPage), z(UIToast::loadingOverlay()));
    EXPECT_LT(z(UIToast::loadingOverlay()), z(UIToast::currentCard()));
    // The dialog is inside the root navigator, over its page.
    EXPECT_GT(w.root->children().indexOf(w.root->topRoute()->host()),
              w.root->children().indexOf(w.root->routes().first()->host()));
}

TEST_F(ToastTest, MessageContainerKeepsOneLoadingLayer) {
    MessageController ctl;
    // Before a container is attached, the controller has no context.
    EXPECT_EQ(ctl.context(), nullptr);
    auto* content = new QWidget;
    auto* container = new UIMessageContainer(&ctl, content);
    // Putting the container on the dialogs layer sets the controller's context to the container's
    // content.
    w.host->addOverlay(container, UIOverlayHost::Layer::dialogs, true);
    EXPECT_EQ(ctl.context(), content);
    ctl.closeLoading(); // nothing shown: nothing changes
    EXPECT_EQ(container->loadingLayerCount(), 0);
    QPointer<QWidget> a = page("A");
    QPointer<QWidget> b = page("B");
    ctl.showLoading(a);
    // A second showLoading replaces the first layer, so there is never more than one.
    ctl.showLoading(b);
    flushDeletes();
    // The replaced layer is deleted once deferred deletes run.
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(container->loadingLayer(), b);
    EXPECT_EQ(container->loadingLayerCount(), 1);
    EXPECT_TRUE(b->isVisible());
    // The layer takes the keys of what lies beneath it.
    field->setFocus();
    QTest::keyClicks(field, "abc");
    EXPECT_EQ(field->text(), QString());
    // Closing deletes the only layer and brings the count back to zero.
    ctl.closeLoading();
    flushDeletes();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(container->loadingLayerCount(), 0);
}

// What a run still shows when it ends goes with it; the window that held it stays whole
// and takes input again.
TEST_F(ToastTest, TheRunsEndTakesAwayTheCardAndTheLoadingOverlayItShows) {
    QPointer<QWidget> card;
    QPointer<QWidget> overlay;
    {
        // Cards and overlays shown inside this scope belong to the run and go away when the scope
        // ends.
        ServiceHost run;
        // Points UIToast at this window's host for the duration of the run.
        UIOverlayHost::setPrimary(w.host);
        UIToast::showErrorMsg("Still up");
        UIToast::showLoading();
        card = UIToast::currentCard();
        overlay = UIToast::loadingOverlay();
        ASSERT_TRUE(card && overlay);
        clickAt(w.window.get(), centreIn(button, w.window.get()));
        // The loading overlay swallows the click, so the counter stays at zero.
        ASSERT_EQ(clicks, 0); // the overlay takes the click
    }
    // Leaving the scope deleted both widgets without any explicit close or flushDeletes.
    EXPECT_TRUE(card.isNull());
    EXPECT_TRUE(overlay.isNull());
    // The host's toast and loading layers are both left empty.
    EXPECT_TRUE(w.host->overlays(UIOverlayHost::Layer::toast).isEmpty());
    EXPECT_TRUE(w.host->overlays(UIOverlayHost::Layer::loading).isEmpty());
    EXPECT_FALSE(UIToast::isLoadingShown());
    clickAt(w.window.get(), centreIn(button, w.window.get()));
    // The same button click now reaches the page.
    EXPECT_EQ(clicks, 1);
}
