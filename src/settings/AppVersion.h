#pragma once

#include "config/ChannelType.h"
#include "nav/UIRouteResult.h"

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

// One release entry of the version file; every field may be absent.
struct AppVersionInfo {
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<bool> force_update;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> buildVal;
    std::optional<QString> description_cn;

    static AppVersionInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The program's section ("windows") of the version file.
struct AppChannelM {
    std::optional<QString> url;
    std::optional<QList<AppVersionInfo>> historyVersion;

    static AppChannelM fromJson(const QJsonObject& json);
};

// What one version file says about the running program.
struct UpdateDecision {
    bool newRelease = false;
    int current = 0;
    int latest = 0;
    int latestBuild = 0;
    // The entries to describe, newest first (only with a new release).
    QList<AppVersionInfo> entries;
    QString url;
};

// Progress of the running installer download.
class UpdateProgress : public QObject {
    Q_OBJECT
public:
    static UpdateProgress& instance();
signals:
    // total is -1 while unknown.
    void progress(qint64 received, qint64 total);
};

// Where the update check reads; what is unset is the build's own.
struct UpdateCheckSource {
    // Scheme, host and port of the static host of the version files.
    std::optional<QString> versionHost;
    // The version the file is compared with.
    std::optional<QString> runningVersion;
};

// The programs the hand-over runs, by absolute path.
struct UpdateInstallerPrograms {
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
    QString aptGet = QStringLiteral("/usr/bin/apt-get");
    QString xdgOpen = QStringLiteral("/usr/bin/xdg-open");
};

// The update check, its dialogs and the hand-over of a verified package to the
// system's package manager.
//
// The version file carries no digest, so every package is published with a
// detached Ed25519 signature beside it (its address + ".sig", the 64 signature
// bytes in Base64), made with the key whose public half is the build's update
// publisher key.  A package whose signature does not verify is never written
// to disk nor handed on.
class AppVersion {
public:
    // Every "." removed, the rest read as a decimal integer; 0 when that fails.
    static int versionToInt(const QString& version);
    // 5 on the China channels, 11 on the others.
    static int runningBuildNumber(ChannelType channel);
    // None when the file says nothing usable (no section, no entries, a
    // last "build" that is not a number): the check then ends without effect.
    static std::optional<UpdateDecision> evaluate(const QJsonValue& file,
                                                  const QString& runningVersion, int runningBuild);

    // Fetches the current channel's version file, sets the new-version flag
    // and, for a newer release, shows the upgrade dialog (not awaited).
    static QCoro::Task<> checkVersion(UpdateCheckSource source = {});
    // The up-to-date dialog; no network request.
    static UIRouteResult showDeskAlertVerisonDiaLog(QWidget* context);
    // The upgrade dialog for the entries (newest first) and the installer address.
    static UIRouteResult showDeskAlertVerisonUpgradeDiaLog(QWidget* context,
                                                           const QList<AppVersionInfo>& entries,
                                                           const QString& url);
    // Downloads and verifies the package, hands it to the package manager
    // with elevation, then ends the program.
    static QCoro::Task<> _downloadAndInstallUpdate(QString url,
                                                   UpdateInstallerPrograms programs = {});

    // Whether `signature` (Base64 text of 64 bytes) is a valid signature of
    // `data` under the PEM public key (the build's publisher key when empty).
    // Empty text on success, else why not.
    static QString verifyInstaller(const QByteArray& data, const QByteArray& signatureText,
                                   const QByteArray& publicKeyPem = {});

    // Where the verified package is written: a per-user folder (0700).
    static QString installerPath();
    // pkexec's arguments: apt-get installing the local package file.
    static QStringList installerArguments(const UpdateInstallerPrograms& programs,
                                          const QString& packagePath);

    // Tests: how long the program waits before it ends after starting the
    // package manager.
    static inline int exitDelayMs = 2000;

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

    UpgradeDialog(const QList<AppVersionInfo>& entries, QString url, QWidget* parent = nullptr);
    UpdateLogList* notes() const { return notes_; }
    // The programs Upgrade Now runs (the system's by default).
    void setInstallerPrograms(UpdateInstallerPrograms programs) { programs_ = std::move(programs); }
    QString latestText() const;
    QString progressText() const;

private:
    void upgrade();

    QString url_;
    UpdateInstallerPrograms programs_;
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
