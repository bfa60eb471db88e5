#include "LogExport.h"

#include "log/LogUtil.h"
#include "util/UserNotice.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>

namespace {
// The user-facing texts of the export, in one place until the message catalog
// provides them.
struct ExportTexts {
    static QString title() { return QStringLiteral("Export Log"); }
    static QString success() { return QStringLiteral("Export Log Successfully"); }
    static QString failed() { return QStringLiteral("Export Log Failed"); }
};

// A toast only while the page that asked is still there (or when none was given).
class Caller {
public:
    explicit Caller(QWidget* context) : context_(context), hadContext_(context != nullptr) {}
    bool present() const { return !hadContext_ || !context_.isNull(); }

private:
    QPointer<QWidget> context_;
    bool hadContext_;
};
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

void LogExport::exportCurrentLogs(QWidget* context, const QString& title) {
    const LogFileResult exported = LogUtil::exportLog(LogData::memoryLog());
    if (!exported.ok()) {
        LogData::addLog(QStringLiteral("export log failed: ") + exported.error);
        if (Caller(context).present())
            UserNotice::current().showError(ExportTexts::failed());
        return;
    }
    exportLogFile(context, exported.path, title);
}

void LogExport::exportLogFile(QWidget* context, const QString& path, const QString& title) {
    // On the page's window, so it outlives the page; deleted on close and shown
    // with open(), so no nested event loop.
    QWidget* parent = context ? context->window() : nullptr;
    auto* dialog = new QFileDialog(parent, title.isEmpty() ? ExportTexts::title() : title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The replace prompt of the non-native dialog would run a nested event loop.
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters({QStringLiteral("Text (*.txt)"), QStringLiteral("Log (*.log)")});
    dialog->selectFile(LogUtil::kLogFileName);

    const Caller caller(context);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [caller, path](const QString& target) {
                         if (target.isEmpty())
                             return;
                         QString error;
                         if (!QFile::exists(path))
                             error = QStringLiteral("the export file is gone");
                         else
                             error = copyFile(path, target);
                         if (!error.isEmpty())
                             LogData::addLog(QStringLiteral("export log failed: ") + error);
                         if (!caller.present())
                             return;
                         if (error.isEmpty())
                             UserNotice::current().showSuccess(ExportTexts::success());
                         else
                             UserNotice::current().showError(ExportTexts::failed());
                     });
    dialog->open();
}
