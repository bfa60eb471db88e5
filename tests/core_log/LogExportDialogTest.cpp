// The Export Log action driven through its save dialog.
#include "Paths.h"
#include "TestSupport.h"
#include "app/LogExport.h"
#include "log/LogData.h"
#include "log/LogUtil.h"
#include "util/UserNotice.h"

#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {
class RecordingNotice final : public UserNotice {
public:
    void showSuccess(const QString& text) override { success.append(text); }
    void showWarning(const QString& text) override { warning.append(text); }
    void showError(const QString& text) override { error.append(text); }
    void showLoading() override {}
    void closeLoading() override {}
    QStringList success, warning, error;
};

// QFileDialog::accept is protected; the dialog's own override still runs.
void acceptDialog(QFileDialog* dialog) {
    static_cast<QDialog*>(dialog)->accept();
}

class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override {
        UserNotice::install(&notice);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        page = new QWidget(window.get());
        layout->addWidget(page);
        window->show();
        LogData::addLog(QStringLiteral("a line in the file"));
        LogData::setMemoryLogEnabled(true);
        LogData::addLog(QStringLiteral("a line in memory"));
    }
    void TearDown() override { UserNotice::install(nullptr); }

    QFileDialog* openDialog(const QString& title = {}) {
        LogExport::exportCurrentLogs(page, title);
        QFileDialog* dialog = window->findChild<QFileDialog*>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    static QString exportFile() {
        return Paths::tempDir() + QStringLiteral("/Tessaro/log/tessaro_app_log.txt");
    }
    QString target(const QString& name) const {
        return testsupport::scratchRoot() + QLatin1Char('/') + name;
    }

    RecordingNotice notice;
    std::unique_ptr<QWidget> window;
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
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_TRUE(dialog->selectedFiles().first().endsWith(QStringLiteral("/tessaro_app_log.txt")));
    EXPECT_EQ(dialog->nameFilters().size(), 2);
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains(QStringLiteral("*.txt")));
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains(QStringLiteral("*.log")));

    const QString out = target(QStringLiteral("saved.log"));
    dialog->selectFile(out);
    acceptDialog(dialog);

    const QByteArray saved = testsupport::readFile(out);
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved, testsupport::readFile(exportFile()));
    EXPECT_TRUE(saved.contains("a line in the file"));
    EXPECT_TRUE(saved.endsWith("\na line in memory\n"));
    EXPECT_EQ(notice.success, QStringList{QStringLiteral("Export Log Successfully")});
    EXPECT_TRUE(notice.error.isEmpty());
    // The dialog deletes itself once closed.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window->findChild<QFileDialog*>(); }));
}

TEST_F(ExportDialog, AnExistingTargetIsReplaced) {
    const QString out = target(QStringLiteral("existing.txt"));
    ASSERT_TRUE(testsupport::writeFile(out, "an older export that is much longer than nothing"));
    QFileDialog* dialog = openDialog(QStringLiteral("导出日志"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出日志"));
    dialog->selectFile(out);
    acceptDialog(dialog);
    EXPECT_EQ(testsupport::readFile(out), testsupport::readFile(exportFile()));
    EXPECT_EQ(notice.success.size(), 1);
}

TEST_F(ExportDialog, CancelEndsSilently) {
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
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
    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_FALSE(dialog.isNull());
    delete page; // the page closes while the dialog is open
    ASSERT_FALSE(dialog.isNull());
    const QString out = target(QStringLiteral("late.txt"));
    dialog->selectFile(out);
    acceptDialog(dialog);
    EXPECT_EQ(testsupport::readFile(out), testsupport::readFile(exportFile()));
    EXPECT_TRUE(notice.success.isEmpty());
    EXPECT_TRUE(notice.error.isEmpty());
}

TEST_F(ExportDialog, AFailedExportFileShowsTheErrorToastWithoutADialog) {
    ASSERT_TRUE(testsupport::writeFile(Paths::tempDir() + QStringLiteral("/Tessaro"), "blocked"));
    LogExport::exportCurrentLogs(page);
    EXPECT_EQ(window->findChild<QFileDialog*>(), nullptr);
    EXPECT_EQ(notice.error, QStringList{QStringLiteral("Export Log Failed")});
}
