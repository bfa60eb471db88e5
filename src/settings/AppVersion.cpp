/*
 * Checks a channel's version file and, when a newer release is listed, offers and installs it.
 * check reads the file through BaseDio, lets UpdateDecision compare it with the running version
 * and build, stores the result in the settings and opens UpgradeDialog; the three public entry
 * points differ only in what they show for each outcome. The dialog's button starts
 * _downloadAndInstallUpdate, which fetches the package and its .sig, verifies them in memory,
 * writes the installer and starts the package manager in a QProcess. Progress reaches the dialog
 * through the UpdateProgress singleton, and a shared Handover tells the process handlers whether
 * the program is already ending.
 */
#include "settings/AppVersion.h"

#include "cloud/http/BaseDio.h"
#include "core/Paths.h"
#include "core/config/AppEnvConfig.h"
#include "core/config/AppLink.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/storage/PrivateFile.h"
#include "core/storage/StorageTool.h"
#include "desktop/AppExit.h"
#include "desktop/WindowUtil.h"
#include "l10n/S.h"
#include "settings/SettingsWidgets.h"
#include "state/AppSettingProvider.h"
#include "uikit/app_style/LogiWidget.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"
#include "update/UpdateDecision.h"
#include "update/UpdateSignature.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

namespace {
// A download larger than this is refused rather than held in memory.
constexpr qint64 kMaxInstallerBytes = 512LL * 1024 * 1024;
// Qt aborts a transfer when no data moves for 30 seconds, not after 30 seconds in total.
constexpr int kTransferTimeoutMs = 30000;

void console(const QString& text) {
    printConsoleLine(text);
}

// Only one of the two fields is meaningful: the body is read only when error stays empty.
struct Fetched {
    QByteArray body;
    QString error; // empty on success
};

// One GET over HTTPS with the cloud client's certificate checks; only status
// 200 is accepted.
QCoro::Task<Fetched> fetch(QString url, bool reportProgress) {
    Fetched out;
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty()) {
        out.error = QStringLiteral("not an https address");
        co_return out;
    }
    // The manager is local to this call; NoLessSafeRedirectPolicy refuses a redirect from https
    // down to http.
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(target);
    request.setSslConfiguration(BaseDio::sslConfiguration());
    request.setTransferTimeout(kTransferTimeoutMs);
    // AlwaysNetwork bypasses any cache, so the package and signature come fresh from the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, reportProgress](qint64 received, qint64 total) {
                         // Both the bytes received and the announced total are checked, so an
                         // oversized announced size aborts at the first progress report; the abort
                         // ends the await with an error.
                         if (received > kMaxInstallerBytes || total > kMaxInstallerBytes) {
                             reply->abort();
                             return;
                         }
                         // An error page is no part of the package.
                         const int status =
                             reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         // Only the package fetch passes true, so signature bytes never move the
                         // progress text.
                         if (reportProgress && status == 200)
                             emit UpdateProgress::instance().progress(received, total);
                     });
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A non-200 status wins over the network error text, so a 404 reads as "HTTP status 404"; no
    // status and no error means nothing came back.
    if (status.isValid() && status.toInt() != 200)
        out.error = QStringLiteral("HTTP status %1").arg(status.toInt());
    else if (reply->error() != QNetworkReply::NoError)
        out.error = reply->errorString();
    else if (!status.isValid())
        out.error = QStringLiteral("no reply");
    else
        out.body = reply->readAll();
    reply->deleteLater();
    co_return out;
}

// The package manager's hand-over: the process and whether it is over (the
// program has decided to end, or the package manager could not be started).
struct Handover {
    std::unique_ptr<QProcess> process;
    bool ending = false;
};

// ending is set first so the finished and errorOccurred handlers return at once, then the program
// exits with code 0.
void endProgram(const std::shared_ptr<Handover>& handover) {
    handover->ending = true;
    if (handover->process) {
        // Disconnected so no handler runs on this process object during exit.
        handover->process->disconnect();
        // The package manager must outlive this process; destroying its
        // handle would kill it, so the handle is let go on purpose.
        if (handover->process->state() != QProcess::NotRunning)
            (void)handover->process.release();
    }
    if (QWidget* w = WindowUtil::instance().window())
        w->hide();
    AppExit::exitProcess(0);
}

void failUpgrade(const QString& error) {
    // Clears the dialog's progress, replaces the loading toast with an error toast, and writes the
    // reason to the console and the log.
    emit UpdateProgress::instance().cleared();
    UIToast::close();
    UIToast::showErrorMsg(S::current().account_upgradeErrorTip() + QLatin1Char(' ') + error);
    console(QStringLiteral("Download Error: ") + error);
    LogData::addLog(QStringLiteral("[AppVersion]---> the update was not installed: ") + error);
}

UIText* text(const QString& t, qreal size, QColor colour, int weight = 400) {
    return new UIText(t, UITextStyles::kit(size, weight, colour));
}

// Read as a dialog from the start: Qt reads a widget's kind for good as
// soon as something about it is told (its description, below).
void readAsDialog(QWidget* dialog) {
    UIAccessible::setRole(dialog, QAccessible::Dialog);
}

// A dialog's description, a line for each of `shown`: what a reader hears
// of it after its name.
void describe(QWidget* dialog, const QStringList& shown) {
    // Lines are trimmed and blank ones dropped; for example, {"V1", "  ", " x "} becomes "V1\nx".
    QStringList lines;
    for (const QString& line : shown)
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    dialog->setAccessibleDescription(lines.join(QLatin1Char('\n')));
}

QWidget* updateHeader(QWidget* dialog, QColor closeColor, const QString& closeName) {
    return settingsui::dialogHeader(
        dialog, text(S::current().account_checkUpdate(), 17, UIColor::primaryText()), closeColor,
        closeName);
}
} // namespace

QString AppVersion::versionFileUrl(ChannelType channel, const std::optional<QString>& host) {
    if (host)
        return *host + QStringLiteral("/app/kvm/") + AppLink::versionFileName(channel);
    return AppLink::versionFileUrl(channel);
}

QString AppVersion::runningVersion() {
    return AppEnvConfig::version();
}

QCoro::Task<> AppVersion::checkVersion(UpdateCheckOptions options) {
    co_await check(std::move(options));
}

QCoro::Task<> AppVersion::checkForUpdate(UpdateCheckOptions options) {
    const AppSettingProvider& settings = AppSettingProvider::provider();
    // Once a check has recorded that there is nothing new, the up-to-date dialog is shown without
    // another request.
    if (settings.versionChecked() && !settings.haveNewVerison()) {
        showDeskAlertVerisonDiaLog(UIRouter::rcontext());
        co_return;
    }
    switch (co_await check(std::move(options))) {
    case UpdateCheckOutcome::failed:
        // Never "up-to-date" for a check that did not say so.
        UIToast::showErrorMsg(S::current().account_checkUpdateFailed());
        break;
    case UpdateCheckOutcome::upToDate:
        showDeskAlertVerisonDiaLog(UIRouter::rcontext());
        break;
    case UpdateCheckOutcome::newRelease:
        break; // the check has shown the upgrade dialog
    }
}

QCoro::Task<> AppVersion::checkFromUpdateIcon(UpdateCheckOptions options) {
    // From the update icon only failure is reported; up-to-date shows nothing, and for a new
    // release check has already opened the dialog.
    const UpdateCheckOutcome outcome = co_await check(std::move(options));
    if (outcome == UpdateCheckOutcome::failed)
        UIToast::showErrorMsg(S::current().account_checkUpdateFailed());
}

QCoro::Task<UpdateCheckOutcome> AppVersion::check(UpdateCheckOptions options) {
    // Read once: the file and the build number it is compared with belong to
    // the same channel, whatever is stored while the request is out.
    const ChannelType channel = currentChannelType();
    const QString url = versionFileUrl(channel, options.versionHost);
    console(QStringLiteral("ur----l:") + url);
    BaseDio dio;
    const BaseResponse<QJsonValue> reply = co_await dio.get<QJsonValue>(url);
    // A failed request and a reply without a response both count as failed and leave the stored
    // flags untouched.
    if (!reply.successed() || !reply.response) {
        console(QStringLiteral("the version file could not be read"));
        co_return UpdateCheckOutcome::failed;
    }
    QJsonValue file;
    const ReplyBody& body = reply.response->body;
    // The body may arrive already parsed or as text; text is parsed here, anything other than an
    // object becomes a null value, and a body that is neither leaves file undefined.
    if (body.isJson()) {
        file = body.json;
    } else if (body.isText()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body.text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            console(QStringLiteral("the version file is not JSON"));
            co_return UpdateCheckOutcome::failed;
        }
        file = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
    }
    // A runningVersion in the options overrides the build's own version, while the build number
    // always comes from the channel read above.
    const std::optional<UpdateDecision> d =
        UpdateDecision::evaluate(file, options.runningVersion.value_or(runningVersion()),
                                 UpdateDecision::runningBuildNumber(channel));
    if (!d) {
        console(QStringLiteral("the version file names no release"));
        co_return UpdateCheckOutcome::failed;
    }
    console(QStringLiteral("lastV:%1, currentV:%2, lastBuildNumber:%3")
                .arg(d->latest)
                .arg(d->current)
                .arg(d->latestBuild));
    AppSettingProvider& settings = AppSettingProvider::provider();
    // The flags are stored before branching, so an up-to-date result also marks the check as done.
    settings.setHaveNewVerison(d->newRelease);
    settings.setVersionChecked(true);
    if (!d->newRelease)
        co_return UpdateCheckOutcome::upToDate;
    // The latest version and build are saved only for a new release, then the upgrade dialog opens
    // with its notes and package address.
    StorageTool::saveLastDialogVersion(d->latest);
    StorageTool::saveLastBuilderNumber(d->latestBuild);
    showDeskAlertVerisonUpgradeDiaLog(UIRouter::rcontext(), d->entries, d->url, options.handover);
    co_return UpdateCheckOutcome::newRelease;
}

UIRouteResult AppVersion::showDeskAlertVerisonDiaLog(QWidget* context) {
    return settingsui::showModal(context, [] { return new UpToDateDialog; });
}

UIRouteResult AppVersion::showDeskAlertVerisonUpgradeDiaLog(QWidget* context,
                                                            const QList<AppVersionInfo>& entries,
                                                            const QString& url,
                                                            UpdateHandoverOptions handover) {
    return settingsui::showModal(
        context, [entries, url, handover] { return new UpgradeDialog(entries, url, handover); });
}

QCoro::Task<> AppVersion::_downloadAndInstallUpdate(QString url, UpdateHandoverOptions options) {
    // The loading toast stays up until failUpgrade or the finished handler closes it.
    UIToast::showLoading();
    const Fetched package = co_await fetch(url, true);
    if (!package.error.isEmpty()) {
        failUpgrade(package.error);
        co_return;
    }
    const Fetched signature = co_await fetch(url + QStringLiteral(".sig"), false);
    if (!signature.error.isEmpty()) {
        failUpgrade(QStringLiteral("signature: ") + signature.error);
        co_return;
    }
    // Checked in memory, before anything reaches the disk.
    if (const QString why = UpdateSignature::verify(package.body, signature.body); !why.isEmpty()) {
        failUpgrade(why);
        co_return;
    }
    // The installer folder is created when missing, and PrivateFile's error text, if any, becomes
    // the failure reason.
    const QString path = UpdateHandover::installerPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!Paths::ensureDir(folder)) {
        failUpgrade(QStringLiteral("the folder %1 could not be made").arg(folder));
        co_return;
    }
    if (const QString error = PrivateFile::write(path, package.body); !error.isEmpty()) {
        failUpgrade(error);
        co_return;
    }
    // No separate uninstall step: the package manager replaces the installed
    // copy and leaves every user's data alone.

    auto handover = std::make_shared<Handover>();
    // One Handover is shared by all three handlers, so whichever acts first can stop the others
    // through ending.
    handover->process = std::make_unique<QProcess>();
    QProcess* process = handover->process.get();
    const UpdateInstallerPrograms& programs = options.programs;
    // Runs the pkexec program from the options, with arguments that UpdateHandover builds from the
    // program set and the installer path.
    process->setProgram(programs.pkexec);
    process->setArguments(UpdateHandover::installerArguments(programs, path));
    // The child reads its input from the null device, and its output goes to this program's own
    // channels.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Started or failed to start, reported by signal: a program that is not
    // there must end the overlay at once, not after a wait.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [handover](QProcess::ProcessError error) {
                         // Only a failed start is handled here, because a crash also arrives
                         // through finished; ending stops a second report.
                         if (error != QProcess::FailedToStart || handover->ending)
                             return;
                         handover->ending = true;
                         failUpgrade(handover->process->errorString());
                         handover->process->disconnect();
                         // release followed by deleteLater frees the QProcess from the event loop
                         // rather than inside its own signal.
                         handover->process.release()->deleteLater();
                     });
    // The exit delay starts only once the process has started. The timer's context is qApp, so it
    // does not depend on the process object.
    QObject::connect(process, &QProcess::started, process, [handover, delay = options.exitDelayMs] {
        // The program ends shortly after the package manager has started,
        // finished or not.
        QTimer::singleShot(delay, qApp, [handover] {
            if (!handover->ending)
                endProgram(handover);
        });
    });
    QObject::connect(
        process, &QProcess::finished, process,
        [handover, folder, xdgOpen = programs.xdgOpen](int exitCode, QProcess::ExitStatus status) {
            // After the program has begun ending, a late finished is ignored.
            if (handover->ending)
                return;
            UIToast::close();
            // A crash or any non-zero exit code counts as failure: the progress clears and an
            // error toast shows.
            if (status != QProcess::NormalExit || exitCode != 0) {
                emit UpdateProgress::instance().cleared();
                UIToast::showErrorMsg(S::current().account_upgradeErrorTip());
                // The package stays in its folder for the user to install.
                QProcess::startDetached(xdgOpen, {folder});
            } else {
                UIToast::showSuccessMsg(S::current().account_upgradeSuccessTip());
            }
        });
    // The coroutine returns right after start; from then on the three handlers drive everything,
    // and their captures keep the Handover alive.
    process->start();
}

// Numbers the notes from 1 in a scrolling column at most 200 high; for example, {"Fix A", "Fix B"}
// gives rows "1. Fix A" and "2. Fix B". An empty list gives an empty framed box.
UpdateLogList::UpdateLogList(const QStringList& lines, QWidget* parent)
    : QWidget(parent), lines_(lines) {
    setObjectName(QStringLiteral("UpdateLogList"));
    auto* outer = new QVBoxLayout(this);
    // The 1-pixel margin leaves room for the border that paintEvent draws.
    outer->setContentsMargins(1, 1, 1, 1);
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(4);
        // The number takes the note's line height, so both sit on one baseline.
        const UITextStyle style = UITextStyles::kit(14, 400, UIColor::primaryText(), 1.5);
        auto* number = new UIText(QString::number(i + 1) + QLatin1Char('.'), style);
        number->setObjectName(QStringLiteral("UpdateLogNumber"));
        // The number stays on one line at the top of its row, while the note takes the remaining
        // width.
        number->setMaxLines(1);
        rl->addWidget(number, 0, Qt::AlignTop);
        auto* line = new UIText(lines.at(i), style);
        line->setObjectName(QStringLiteral("UpdateLogLine"));
        rl->addWidget(line, 1);
        v->addWidget(row);
    }
    v->addStretch(1);
    outer->addWidget(UIScroll::vertical(body));
    setMaximumHeight(200);
}

void UpdateLogList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel border on whole pixels; the corner radius is 8.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, UIColor::white());
    p.setPen(UIColor::tertiaryBoder());
    p.drawPath(path);
}

UpgradeDialog::UpgradeDialog(const QList<AppVersionInfo>& entries, QString url,
                             UpdateHandoverOptions handover, QWidget* parent)
    : QWidget(parent), entries_(entries), url_(std::move(url)), handover_(std::move(handover)) {
    setObjectName(kObjectName);
    readAsDialog(this);
    // 400 to 450 wide, no wider than the window it opens over.
    setFixedWidth(450);
    setMinimumHeight(300);
    // For example, a 1200-wide window gives 450 and a 380-wide one gives 400; an 800-high window
    // caps the height at 680, never below 300.
    if (QWidget* window = UIRouter::rootWindow()) {
        setFixedWidth(qBound(400, window->width(), 450));
        setMaximumHeight(qMax(300, int(window->height() * 0.85)));
    }
    const S& s = S::current();
    // value(0) gives a default entry when the list is empty, so the dialog still builds with an
    // empty version and no notes.
    const AppVersionInfo first = entries.value(0);
    const bool chinese = AppEnvConfig::currentLanguage() == QLatin1String("zh");
    // Chinese notes are used only when the language is "zh"; a missing or empty note gives no
    // lines.
    const std::optional<QString> notes = chinese ? first.description_cn : first.description;
    const QStringList lines =
        notes && !notes->isEmpty() ? notes->split(QLatin1Char('\n')) : QStringList();

    QVBoxLayout* v = settingsui::panelColumn(this, QMargins(16, 16, 16, 16));
    v->addWidget(updateHeader(this, UIColor::secondayIcon(), kCloseName));
    v->addSpacing(16);
    v->addWidget(settingsui::hLine(UIColor::dividerBoder()));
    v->addSpacing(16);

    auto* info = new QWidget;
    auto* il = new QHBoxLayout(info);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(12);
    il->addWidget(new QNFontIcon(QNIcons::newVersion, 45, UIColor::primary()), 0, Qt::AlignVCenter);
    auto* lines2 = new QWidget;
    auto* ll = new QVBoxLayout(lines2);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(4);
    // The current version always shows the release channel's build suffix, whatever channel is
    // running.
    UIText* current =
        text(s.account_currentVersion() + QLatin1Char(' ') + AppVersion::runningVersion() +
                 QLatin1Char(' ') + AppEnvConfig::buildSuffix(ChannelType::release),
             14, UIColor::primaryText());
    ll->addWidget(current);
    latest_ =
        text(s.account_upgradeVersion() + QLatin1Char(' ') + first.version.value_or(QString()) +
                 QLatin1Char(' ') + first.buildVal.value_or(QString()),
             14, UIColor::primaryText());
    latest_->setObjectName(QStringLiteral("UpgradeLatestText"));
    ll->addWidget(latest_);
    il->addWidget(lines2, 1);
    v->addWidget(info);
    v->addSpacing(13);
    UIText* tip = text(s.account_versionUpgradeTip(), 14, UIColor::primaryText());
    v->addWidget(tip);
    v->addSpacing(10);
    notes_ = new UpdateLogList(lines);
    v->addWidget(notes_, 1);
    v->addSpacing(24);

    auto* buttons = new QWidget;
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    progress_ = text(QString(), 13, UIColor::tertiaryText());
    progress_->setObjectName(kProgressName);
    // Shown while there is progress to tell: an empty text is no object for
    // a reader to land on.
    progress_->hide();
    bl->addWidget(progress_, 1, Qt::AlignVCenter);
    // The button holds a QPointer, so a click that lands after the dialog is gone does nothing.
    QPointer<UpgradeDialog> self(this);
    UIButton::Options bo;
    bo.width = 120;
    bo.key = kUpgradeButtonName;
    bl->addWidget(UIButton::primary(
                      [self] {
                          if (self)
                              self->upgrade();
                      },
                      s.account_upgrade(), bo),
                  0, Qt::AlignVCenter | Qt::AlignRight);
    v->addWidget(buttons);

    connect(&UpdateProgress::instance(), &UpdateProgress::progress, this,
            [this](qint64 received, qint64 total) {
                // With a known total the text is a whole percent, for example 3,000,000 of
                // 12,000,000 gives 25%; otherwise it shows whole kilobytes, for example 5120 bytes
                // gives 5 KB.
                progress_->setText(total > 0 ? QStringLiteral("%1%").arg(received * 100 / total)
                                             : QStringLiteral("%1 KB").arg(received / 1024));
                progress_->show();
            });
    connect(&UpdateProgress::instance(), &UpdateProgress::cleared, this, [this] {
        progress_->setText(QString());
        progress_->hide();
    });

    // Told as what it shows, versions and every change: a reader's own pick
    // of a dialog's texts leaves out the short ones and every Chinese line.
    QStringList told{current->text(), latest_->text(), tip->text()};
    for (int i = 0; i < lines.size(); ++i)
        told << QStringLiteral("%1. %2").arg(i + 1).arg(lines.at(i));
    describe(this, told);
}

QString UpgradeDialog::latestText() const {
    return latest_->text();
}

QString UpgradeDialog::progressText() const {
    return progress_->text();
}

void UpgradeDialog::upgrade() {
    // Without an address the button does nothing.
    if (url_.isEmpty())
        return;
    // The returned task runs on its own, and the dialog keeps no handle to it; each click starts a
    // new download.
    AppVersion::_downloadAndInstallUpdate(url_, handover_);
}

UpToDateDialog::UpToDateDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    readAsDialog(this);
    // Fixed at 450 by 248, unlike the upgrade dialog, which follows the root window.
    setFixedSize(450, 248);
    const S& s = S::current();
    QVBoxLayout* v = settingsui::panelColumn(this, QMargins(16, 16, 16, 16));
    v->addWidget(updateHeader(this, UIColor::tertiaryText(), kCloseName));
    v->addSpacing(16);
    v->addWidget(settingsui::hLine(QColor(0xF5, 0xF5, 0xF5)));
    v->addSpacing(16);
    auto* logo = new LogiWidget;
    logo->setFixedSize(60, 60);
    v->addWidget(logo, 0, Qt::AlignHCenter);
    v->addSpacing(14);
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(4);
    rl->addStretch(1);
    auto* version =
        text(QLatin1Char(' ') + s.account_currentVersion() + AppVersion::runningVersion() +
                 QLatin1Char(' ') + AppEnvConfig::buildSuffix(),
             14, UIColor::primaryText(), 500);
    version->setObjectName(kVersionName);
    rl->addWidget(version, 0, Qt::AlignVCenter);
    // The "latest" badge is a panel with radius 4 next to the version, and the row's stretches
    // centre both.
    auto* badge = new settingsui::Panel(4, QColor(0xE4, 0xF2, 0xF1));
    auto* bl = new QHBoxLayout(badge);
    bl->setContentsMargins(4, 1, 4, 1);
    bl->addWidget(text(s.account_latest(), 12, UIColor::primary()));
    rl->addWidget(badge, 0, Qt::AlignVCenter);
    rl->addStretch(1);
    v->addWidget(row);
    v->addSpacing(6);
    auto* tip = text(s.account_versionTip(), 14, UIColor::secondaryText());
    tip->setAlignment(Qt::AlignHCenter);
    v->addWidget(tip);
    v->addStretch(1);
    // The description gives the version, the badge word and the tip, in that order.
    describe(this, {version->text(), s.account_latest(), tip->text()});
}
