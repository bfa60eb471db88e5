#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

class UserInfoM;
class DeviceInfoM;

// Names every preference key and data file and decides how each value is
// encoded.  No other component touches the preference store or "Data".
class StorageTool {
public:
    // Preference keys.
    static inline const QString kChannelType = QStringLiteral("channel_type");
    static inline const QString kUserInfo = QStringLiteral("userInfo");
    static inline const QString kDeviceToken = QStringLiteral("device_token");
    static inline const QString kAppLogEnable = QStringLiteral("AppLogEnable");
    // Data files (name + ".dat" in the data folder).
    static inline const QString kCloudToken = QStringLiteral("cloud_token");
    static inline const QString kCloudPwd = QStringLiteral("cloud_pwd");
    static inline const QString kCloudUsername = QStringLiteral("cloud_username");
    static inline const QString kLanguage = QStringLiteral("language");
    static inline const QString kLastVersionShow = QStringLiteral("lastVersionShow");
    static inline const QString kLastBuilderNumber = QStringLiteral("lastBuilderNumber");

    // Opens the preference store, prepares EncryptUtil, creates the data folder.
    static void init();

    static QString dataFilePath(const QString& name);
    // JSON value of a data file; none when absent or unreadable.
    static std::optional<QJsonValue> getData(const QString& name);
    // Writes the JSON value atomically; none deletes the file.  False on failure
    // (the old file is kept).
    static bool saveData(const QString& name, const std::optional<QJsonValue>& value);

    static std::optional<QString> cloudToken();
    static bool saveCloudToken(const std::optional<QString>& token);
    static std::optional<QString> cloudPwd();
    static bool saveCloudPwd(const std::optional<QString>& password);
    static std::optional<QString> cloudUsername();
    static bool saveCloudUsername(const std::optional<QString>& name);
    static QString language();
    static bool setLanguage(const QString& code);
    static bool saveLastDialogVersion(int version);
    static bool saveLastBuilderNumber(int number);

    static bool saveUserInfo(const UserInfoM* user);
    static std::optional<UserInfoM> getUserInfo();
    static bool saveDeviceToken(const std::optional<QString>& token);
    static std::optional<QString> deviceToken();
    static bool saveChannelTypeIndex(std::optional<int> index);
    static bool saveDeviceList(const QList<DeviceInfoM>& list);
    static std::optional<QList<DeviceInfoM>> localDeviceList();
    // "device_list_" + "ChannelType." + the current channel's name.
    static QString deviceListKey();

    // Local sign-out: the token file and cache, "userInfo" and "device_token"
    // go; the remembered password and the user name stay.
    static bool clearSignedInState();
};
