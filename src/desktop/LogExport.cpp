#include "desktop/LogExport.h"

#include "core/log/LogUtil.h"
#include "core/util/UserNotice.h"
#include "l10n/S.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/nav/UINavigator.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// A toast only while the page that asked is still there (or when none was given).
class Caller {
public:
    explicit Caller(QWidget* context) : context_(context), hadContext_(context != nullptr) {}
    bool present() const { return !hadContext_ || !context_.isNull(); }
    QWidget* context() const { return context_; }

private:
    QPointer<QWidget> context_;
    bool hadContext_;
};

void copyAndTell(const Caller& caller, const QString& path, const QString& target) {
    QString error;
    if (!QFile::exists(path))
        error = QStringLiteral("the export file is gone");
    else
        error = LogExport::copyFile(path, target);
    if (!error.isEmpty())
        LogData::addLog(QStringLiteral("export log failed: ") + error);
    if (!caller.present())
        return;
    if (error.isEmpty())
        UserNotice::current().showSuccess(S::current().account_exportLogSuccess());
    else
        UserNotice::current().showError(S::current().account_exportLogFailed());
}

// Where the replace question goes: the asking page, else the navigator of
// the window it was on.
QWidget* askingContext(const Caller& caller, QWidget* window) {
    if (QWidget* page = caller.context())
        return page;
    return window ? window->findChild<UINavigator*>() : nullptr;
}
} // namespace

QString LogExport::copyFile(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    // Written aside and renamed over the target, so a failed copy leaves it intact.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return in.errorString();
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return out.errorString();
        }
    }
    if (!out.commit())
        return out.errorString();
    return {};
}

QString LogExport::startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void LogExport::exportCurrentLogs(QWidget* context, const QString& title) {
    const LogFileResult exported = LogUtil::exportLog(LogData::memoryLog());
    if (!exported.ok()) {
        LogData::addLog(QStringLiteral("export log failed: ") + exported.error);
        if (Caller(context).present())
            UserNotice::current().showError(S::current().account_exportLogFailed());
        return;
    }
    exportLogFile(context, exported.path, title);
}

void LogExport::exportLogFile(QWidget* context, const QString& path, const QString& title) {
    // On the page's window, so it outlives the page; deleted on close and shown
    // with open(), so no nested event loop.
    QWidget* parent = context ? context->window() : nullptr;
    const QString shownTitle = title.isEmpty() ? S::current().account_exportLog() : title;
    auto* dialog = new QFileDialog(parent, shownTitle);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The file dialog's own replace prompt would run a nested event loop; the
    // kit's alert asks instead (below).
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    const S& s = S::current();
    dialog->setNameFilters({s.account_exportLogTextFiles() + QStringLiteral(" (*.txt)"),
                            s.account_exportLogLogFiles() + QStringLiteral(" (*.log)")});
    // The user's documents (or home), not the folder the program was started in.
    dialog->setDirectory(LogExport::startFolder());
    dialog->selectFile(LogUtil::kLogFileName);

    const Caller caller(context);
    const QPointer<QWidget> window(parent);
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog,
        [caller, path, window, shownTitle](const QString& target) {
            if (target.isEmpty())
                return;
            if (!QFileInfo::exists(target)) {
                copyAndTell(caller, path, target);
                return;
            }
            QWidget* ask = askingContext(caller, window);
            if (!ask) {
                LogData::addLog(QStringLiteral("export log: nowhere to ask before replacing ") +
                                QStringLiteral("the chosen file; it is left as it was"));
                return;
            }
            const S& s = S::current();
            // Cancel keeps the existing file and ends silently.
            UIDialog::showDeskAlertDiaLog(
                ask, s.base_cancel(), s.account_exportLogReplaceTip(), s.base_confirm(),
                [caller, path, target] { copyAndTell(caller, path, target); }, shownTitle);
        });
    dialog->open();
}
