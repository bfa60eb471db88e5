// The Export Log action driven through its save dialog.
#include "core/Paths.h"
#include "core/log/LogData.h"
#include "core/log/LogUtil.h"
#include "core/util/UserNotice.h"
#include "desktop/LogExport.h"
#include "l10n/S.h"
#include "tests/support/KitWindow.h"
#include "tests/support/TestSupport.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Records each toast text in the list for its kind, so tests can check exactly what would have
// been shown. Loading calls are ignored.
class RecordingNotice final : public UserNotice {
public:
    void showSuccess(const QString& text) override { success.append(text); }
    void showWarning(const QString& text) override { warning.append(text); }
    void showError(const QString& text) override { error.append(text); }
    void showLoading() override {}
    void closeLoading() override {}
    // Filled in call order and never cleared by the class itself; the locale test clears them
    // between cases.
    QStringList success, warning, error;
};

// QFileDialog::accept is protected; the dialog's own override still runs.
void acceptDialog(QFileDialog* dialog) {
    // The cast reaches QDialog's public accept(). Virtual dispatch still runs QFileDialog's
    // override, which takes the selected file and finishes the dialog.
    static_cast<QDialog*>(dialog)->accept();
}

// Each test gets a new window holding one route that contains `page`, English strings and a
// recording notice. The log has one entry that is only in the file and one that is also in memory.
class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override {
        S::load(QStringLiteral("en"));
        // Installed before any export runs, so every toast lands in `notice`.
        UserNotice::install(&notice);
        // The page sits in the root navigator, where the replace question goes.
        kittest::KitWindow k = kittest::makeKitWindow(
            [this]() -> QWidget* {
                // The route is a plain widget and `page` is its child. Exports are started from
                // `page`, so deleting `page` leaves the route and the window in place.
                auto* route = new QWidget;
                auto* layout = new QVBoxLayout(route);
                page = new QWidget(route);
                layout->addWidget(page);
                return route;
            },
            QSize(400, 600), QStringLiteral("first"));
        window = std::move(k.window);
        root = k.root;
        // Logged while the in-memory list is still off, so this line reaches only the log file.
        // The line below reaches both the file and memory.
        LogData::addLog(QStringLiteral("a line in the file"));
        LogData::setMemoryLogEnabled(true);
        LogData::addLog(QStringLiteral("a line in memory"));
    }
    void TearDown() override {
        // The notice is detached before the window is destroyed.
        UserNotice::install(nullptr);
        window.reset();
        // Reloads English so a test that switched languages does not pass its language on to the
        // next test.
        S::load(QStringLiteral("en"));
    }

    // Starts the export from `page` and returns the visible file dialog, keeping the last visible
    // one found. An empty title leaves the default, which the first test expects to be "Export
    // Log". On failure EXPECT_NE records it and null is returned, so callers ASSERT on the result.
    QFileDialog* openDialog(const QString& title = {}) {
        LogExport::exportCurrentLogs(page, title);
        QFileDialog* dialog = nullptr;
        // An earlier one may still wait for its deletion.
        for (QFileDialog* d : window->findChildren<QFileDialog*>())
            if (d->isVisible())
                dialog = d;
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    static QString exportFile() {
        // The temporary export file that the action fills before copying it. Tests compare the
        // saved copy byte for byte against it.
        return Paths::tempDir() + QStringLiteral("/Tessaro/log/tessaro_app_log.txt");
    }
    QString target(const QString& name) const {
        return testsupport::scratchRoot() + QLatin1Char('/') + name;
    }

    // The replace question's button, once it is on screen.
    UIButton* alertButton(const char* name) const {
        // Polls until the top route's page has a visible button with this object name. If the wait
        // runs out, it returns whatever it last found, which may be null.
        UIButton* button = nullptr;
        testsupport::waitUntil([&] {
            UIRoute* top = root->topRoute();
            button = top && top->page() ? top->page()->findChild<UIButton*>(name) : nullptr;
            return button && button->isVisible();
        });
        return button;
    }
    static void click(QWidget* w) {
        // Maps the widget's centre into its top-level window and clicks through the window handle,
        // so the click goes through normal hit testing. processEvents then delivers the work the
        // click queued.
        QWidget* top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(top, w->rect().center()));
        QCoreApplication::processEvents();
    }

    RecordingNotice notice;
    std::unique_ptr<QWidget> window;
    UINavigator* root = nullptr;
    QWidget* page = nullptr;
};
} // namespace

TEST_F(ExportDialog, ChosenFileReceivesTheExportAndSuccessIsShown) {
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal()); // open(): window-modal, no nested loop
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Log"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // A widget dialog rather than a native one, so the test can find it among the window's
    // children and drive it.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_TRUE(dialog->selectedFiles().first().endsWith(QStringLiteral("/tessaro_app_log.txt")));
    // It opens in the user's documents (or home), wherever the program was started.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Expected start folder: Documents when it exists as a folder, otherwise home.
    const QString start = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath().toStdString(),
              QDir(start).canonicalPath().toStdString());
    EXPECT_NE(QDir(dialog->directory()).canonicalPath(), QDir::current().canonicalPath());
    EXPECT_EQ(dialog->selectedFiles().first().toStdString(),
              QDir(start).filePath(QStringLiteral("tessaro_app_log.txt")).toStdString());
    EXPECT_EQ(dialog->nameFilters().size(), 2);
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains(QStringLiteral("*.txt")));
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains(QStringLiteral("*.log")));

    const QString out = target(QStringLiteral("saved.log"));
    dialog->selectFile(out);
    // The copy happens inside accept(), because the target is read straight afterwards.
    acceptDialog(dialog);

    const QByteArray saved = testsupport::readFile(out);
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved, testsupport::readFile(exportFile()));
    EXPECT_TRUE(saved.contains("a line in the file"));
    // Memory entries come after the file's text, so the memory line ends the export.
    EXPECT_TRUE(saved.endsWith("\na line in memory\n"));
    EXPECT_EQ(notice.success, QStringList{QStringLiteral("Export Log Successfully")});
    EXPECT_TRUE(notice.error.isEmpty());
    // The dialog deletes itself once closed.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window->findChild<QFileDialog*>(); }));
}

TEST_F(ExportDialog, AnExistingTargetIsReplacedOnlyOnceTheUserAgrees) {
    // Non-empty old content, so a kept file can be told apart from a replaced one.
    const QByteArray older = "an older export that is much longer than nothing";
    const QString out = target(QStringLiteral("existing.txt"));
    ASSERT_TRUE(testsupport::writeFile(out, older));
    // Keep runs first, so the success count is 0 after keeping and 1 after replacing. Both passes
    // use the same existing file.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        // A caller's title is used as given, not translated.
        QFileDialog* dialog = openDialog(QStringLiteral("导出日志"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出日志"));
        dialog->selectFile(out);
        acceptDialog(dialog);
        // Asked first, without a nested event loop: nothing written yet.
        EXPECT_EQ(testsupport::readFile(out), older);
        UIButton* answer = alertButton(replace ? "UIAlertConfirm" : "UIAlertCancel");
        ASSERT_NE(answer, nullptr);
        QStringList texts;
        for (UIText* t : root->topRoute()->page()->findChildren<UIText*>())
            texts << t->text();
        // The alert's texts include the localized replace question.
        EXPECT_TRUE(texts.contains(S::current().account_exportLogReplaceTip()));
        click(answer);
        EXPECT_EQ(testsupport::readFile(out),
                  replace ? testsupport::readFile(exportFile()) : older);
        EXPECT_EQ(notice.success.size(), replace ? 1 : 0);
        EXPECT_TRUE(notice.error.isEmpty());
        // Waits until the alert route is gone and only the first route is left, before the next
        // pass opens a dialog.
        ASSERT_TRUE(testsupport::waitUntil([&] { return root->routes().size() == 1; }));
    }
}

TEST_F(ExportDialog, TheToastsSpeakTheCurrentLanguage) {
    struct Case {
        const char* locale;
        const char* success;
        const char* failed;
    };
    for (const Case c : {Case{"en", "Export Log Successfully", "Export Log Failed"},
                         Case{"zh", "导出日志成功", "导出日志失败"}}) {
        SCOPED_TRACE(c.locale);
        // Switching the language changes the dialog title, the filter labels and both toasts.
        S::load(QString::fromLatin1(c.locale));
        notice.success.clear();
        notice.error.clear();
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), S::current().account_exportLog());
        // Each filter is the localized label followed by its pattern in parentheses.
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{S::current().account_exportLogTextFiles() + " (*.txt)",
                               S::current().account_exportLogLogFiles() + " (*.log)"}));
        dialog->selectFile(target(QStringLiteral("saved-%1.log").arg(c.locale)));
        acceptDialog(dialog);
        EXPECT_EQ(notice.success, QStringList{QString::fromUtf8(c.success)});

        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // A folder that does not exist makes the copy fail, which gives the error toast.
        dialog->selectFile(target(QStringLiteral("no/such/folder/out.txt")));
        acceptDialog(dialog);
        EXPECT_EQ(notice.error, QStringList{QString::fromUtf8(c.failed)});
    }
}

TEST_F(ExportDialog, CancelEndsSilently) {
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Rejecting shows no toast and copies nothing.
    dialog->reject();
    EXPECT_TRUE(notice.success.isEmpty());
    EXPECT_TRUE(notice.error.isEmpty());
    EXPECT_FALSE(QFile::exists(target(QStringLiteral("tessaro_app_log.txt"))));
}

TEST_F(ExportDialog, ACopyThatFailsShowsTheErrorToast) {
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(target(QStringLiteral("no/such/folder/out.txt")));
    acceptDialog(dialog);
    EXPECT_TRUE(notice.success.isEmpty());
    EXPECT_EQ(notice.error, QStringList{QStringLiteral("Export Log Failed")});
}

TEST_F(ExportDialog, NoToastOnceTheAskingPageIsGone) {
    // QPointer would turn null if the dialog were deleted. The dialog outlives its page.
    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_FALSE(dialog.isNull());
    delete page; // the page closes while the dialog is open
    ASSERT_FALSE(dialog.isNull());
    const QString out = target(QStringLiteral("late.txt"));
    dialog->selectFile(out);
    acceptDialog(dialog);
    // The copy still happens after the page is gone; only the toasts are dropped.
    EXPECT_EQ(testsupport::readFile(out), testsupport::readFile(exportFile()));
    EXPECT_TRUE(notice.success.isEmpty());
    EXPECT_TRUE(notice.error.isEmpty());
}

TEST_F(ExportDialog, AFailedExportFileShowsTheErrorToastWithoutADialog) {
    // A plain file where the export folder should be makes the temporary export fail. The error
    // toast appears before any dialog is created.
    ASSERT_TRUE(testsupport::writeFile(Paths::tempDir() + QStringLiteral("/Tessaro"), "blocked"));
    LogExport::exportCurrentLogs(page);
    EXPECT_EQ(window->findChild<QFileDialog*>(), nullptr);
    EXPECT_EQ(notice.error, QStringList{QStringLiteral("Export Log Failed")});
}
