#pragma once

#include "base/ServiceHost.h"
#include "core/config/ChannelType.h"
#include "uikit/nav/UIRouteResult.h"
#include "update/AppVersionInfo.h"
#include "update/UpdateHandover.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class UIText;

// Progress of the running installer download.
class UpdateProgress : public QObject {
    Q_OBJECT
public:
    static UpdateProgress& instance() { return ServiceHost::get<UpdateProgress>(); }
signals:
    // total is -1 while unknown.
    void progress(qint64 received, qint64 total);
    // The download failed: no progress to show.
    void cleared();
};

// Where the update check reads and how its hand-over runs; what is unset is
// the build's own.
struct UpdateCheckOptions {
    // Scheme, host and port of the static host of the version files.
    std::optional<QString> versionHost;
    // The version the file is compared with.
    std::optional<QString> runningVersion;
    UpdateHandoverOptions handover;
};

// What an update check found.
enum class UpdateCheckOutcome {
    // No answer, or no version file that says what is published.
    failed,
    upToDate,
    // The upgrade dialog is shown.
    newRelease,
};

// The update check, its dialogs and the hand-over of a verified package to the
// system's package manager.  What the version file means is UpdateDecision's;
// a package whose signature does not verify (UpdateSignature) is never
// written to disk nor handed on.
class AppVersion {
public:
    // Fetches the current channel's version file, sets the new-version flag
    // and, for a newer release, shows the upgrade dialog (not awaited).
    static QCoro::Task<> checkVersion(UpdateCheckOptions options = {});
    // checkVersion, telling what it found.
    static QCoro::Task<UpdateCheckOutcome> check(UpdateCheckOptions options = {});
    // The settings menu's Check For Update: the up-to-date dialog when a check
    // since start found nothing newer; otherwise the check, which tells what
    // it found, a failure included.
    static QCoro::Task<> checkForUpdate(UpdateCheckOptions options = {});
    // The sidebar's update icon: the check, and a failure said as Check For
    // Update says it.
    static QCoro::Task<> checkFromUpdateIcon(UpdateCheckOptions options = {});
    // The up-to-date dialog; no network request.
    static UIRouteResult showDeskAlertVerisonDiaLog(QWidget* context);
    // The upgrade dialog for the entries (newest first) and the installer address.
    static UIRouteResult showDeskAlertVerisonUpgradeDiaLog(QWidget* context,
                                                           const QList<AppVersionInfo>& entries,
                                                           const QString& url,
                                                           UpdateHandoverOptions handover = {});
    // Downloads and verifies the package, hands it to the package manager
    // with elevation, then ends the program.
    static QCoro::Task<> _downloadAndInstallUpdate(QString url, UpdateHandoverOptions options = {});

    static QString versionFileUrl(ChannelType channel, const std::optional<QString>& host = {});
    static QString runningVersion();
};

// The numbered list of release-note lines.
class UpdateLogList : public QWidget {
    Q_OBJECT
public:
    explicit UpdateLogList(const QStringList& lines, QWidget* parent = nullptr);
    QStringList lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList lines_;
};

// The dialog for a newer release.
class UpgradeDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("UpgradeDialog");
    static inline const QString kUpgradeButtonName = QStringLiteral("UpgradeNowButton");
    static inline const QString kProgressName = QStringLiteral("UpgradeProgressText");
    static inline const QString kCloseName = QStringLiteral("UpgradeDialogClose");

    // Upgrade Now hands the package over as `handover` says.
    UpgradeDialog(const QList<AppVersionInfo>& entries, QString url,
                  UpdateHandoverOptions handover = {}, QWidget* parent = nullptr);
    UpdateLogList* notes() const { return notes_; }
    // The entries the dialog was opened for, newest first.
    const QList<AppVersionInfo>& entries() const { return entries_; }
    QString latestText() const;
    QString progressText() const;

private:
    void upgrade();

    QList<AppVersionInfo> entries_;
    QString url_;
    UpdateHandoverOptions handover_;
    UpdateLogList* notes_ = nullptr;
    UIText* latest_ = nullptr;
    UIText* progress_ = nullptr;
};

// The up-to-date dialog.
class UpToDateDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("UpToDateDialog");
    static inline const QString kVersionName = QStringLiteral("UpToDateVersionText");
    static inline const QString kCloseName = QStringLiteral("UpToDateDialogClose");
    explicit UpToDateDialog(QWidget* parent = nullptr);
};
