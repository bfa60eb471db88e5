// The save-file dialog of a download, as the console process shows it: a
// child of the console window that asked (so the window manager keeps it in
// front of that window), modal to it, and one at a time.
#include "console/ConsoleWindow.h"
#include "tests/remote/OwnConsoleWindow.h"
#include "tests/remote/RemoteTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using testsupport::waitUntil;

namespace {

QList<QFileDialog*> openDialogs() {
    QList<QFileDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            out << dialog;
    return out;
}

} // namespace

TEST(ConsoleSaveDialog, OpensInFrontOfItsWindowAndOneAtATime) {
    const remotetest::OwnConsoleWindow own;
    const QPointer<ConsoleWindow>& window = own.window;
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->isVisible(); }));
    std::vector<std::optional<QString>> answers;
    auto record = [&](const std::optional<QString>& target) { answers.push_back(target); };

    window->chooseSaveTarget(QStringLiteral("device_log.zip"), record);
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    QFileDialog* dialog = openDialogs().first();
    EXPECT_EQ(dialog->parentWidget(), window.data());
    ASSERT_TRUE(dialog->windowHandle());
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(dialog->selectedFiles().first().endsWith("/device_log.zip"))
        << dialog->selectedFiles().first().toStdString();

    // A second click while it is open opens no second dialog.
    window->chooseSaveTarget(QStringLiteral("other.zip"), record);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    EXPECT_EQ(openDialogs().size(), 1);

    const QString target = testsupport::scratchRoot() + QStringLiteral("/chosen.zip");
    dialog->selectFile(target);
    QMetaObject::invokeMethod(dialog, "accept"); // as its Save button does
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], target);
    ASSERT_TRUE(waitUntil([] { return openDialogs().isEmpty(); }));

    // The next one opens again; its window going answers it.
    window->chooseSaveTarget(QStringLiteral("third.zip"), record);
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    window->closeQuietly();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3 && !window; }));
    EXPECT_FALSE(answers[2]);
    EXPECT_TRUE(openDialogs().isEmpty());
}
