/*
 * Keeps small settings in two places: JSON data files named "<name>.dat" in the data folder, read
 * and written through getData and saveData, and keys in the SpUtil preference store. Secrets (the
 * cloud token, the cloud password and the device token) pass through EncryptUtil before they are
 * stored and after they are read, while the user name and language are kept as plain JSON text.
 * getData wraps the file bytes in brackets so that any single JSON value parses, and saveData
 * strips those brackets so the file holds only the value. init makes the preference store and
 * EncryptUtil and creates the data folder.
 */
#include "core/storage/StorageTool.h"

#include "core/Paths.h"
#include "core/config/ChannelType.h"
#include "core/crypto/EncryptUtil.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/PrivateFile.h"
#include "core/storage/SpUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtDebug>

namespace {

// Notes carry the file name and the reason only, never the content.
void getDataError(const QString& name, const QString& why) {
    qWarning().noquote() << "Get data error:" << name + QStringLiteral(".dat:") << why;
}

void saveDataError(const QString& name, const QString& why) {
    qWarning().noquote() << "Save data error:" << name + QStringLiteral(".dat:") << why;
}

// Gives none when the file is absent or unreadable (getData has already logged that) and when it
// holds a value that is not a string, such as 42 or null; only that last case is logged here.
std::optional<QString> stringData(const QString& name) {
    const auto value = StorageTool::getData(name);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        getDataError(name, QStringLiteral("not a text value"));
        return std::nullopt;
    }
    return value->toString();
}

// A missing or non-text file returns none here and never reaches EncryptUtil.
std::optional<QString> openedData(const QString& name) {
    const auto record = stringData(name);
    if (!record)
        return std::nullopt;
    return EncryptUtil::instance().decrypt(record);
}

// A none secret deletes the file without going through encryption. If encryption fails, saveData
// is never called, so the existing file stays as it was and the result is false; otherwise the
// encrypted text is stored as a JSON string.
bool saveProtected(const QString& name, const std::optional<QString>& secret) {
    if (!secret)
        return StorageTool::saveData(name, std::nullopt);
    const auto record = EncryptUtil::instance().encrypt(secret);
    if (!record) {
        saveDataError(name, QStringLiteral("the value could not be protected"));
        return false;
    }
    return StorageTool::saveData(name, QJsonValue(*record));
}

} // namespace

// Calling getInstance makes the SpUtil service, which opens the store; EncryptUtil::instance is
// called only to have it made now. A folder failure is only logged, because saveData tries to
// create the folder again on each write.
void StorageTool::init() {
    SpUtil::getInstance();
    EncryptUtil::instance();
    if (!Paths::ensureDir(Paths::dataDir()))
        qWarning().noquote() << "Save data error: cannot create the data folder";
}

// Example: "cloud_token" gives dataDir() + "/cloud_token.dat".
QString StorageTool::dataFilePath(const QString& name) {
    return Paths::dataDir() + QLatin1Char('/') + name + QStringLiteral(".dat");
}

// An absent file is the normal empty case and is not logged; open, read and parse errors are
// logged and also give none.
std::optional<QJsonValue> StorageTool::getData(const QString& name) {
    const QString path = dataFilePath(name);
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        getDataError(name, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        getDataError(name, file.errorString());
        return std::nullopt;
    }
    // A bare scalar is not a JSON document to this parser: read it as the one
    // element of an array.
    QJsonParseError parseError;
    // Example: the bytes "abc" (with their quotes) become ["abc"], a one-element array that is
    // accepted; the bytes 1,2 give two elements and an empty file gives [], and both are rejected.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArrayLiteral("[") + bytes + QByteArrayLiteral("]"), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        getDataError(name, parseError.error != QJsonParseError::NoError
                               ? parseError.errorString()
                               : QStringLiteral("not a single JSON value"));
        return std::nullopt;
    }
    return doc.array().at(0);
}

bool StorageTool::saveData(const QString& name, const std::optional<QJsonValue>& value) {
    const QString path = dataFilePath(name);
    if (!value) {
        const QFileInfo info(path);
        // A dangling symlink reports that it does not exist, so it is checked separately and
        // removed instead of being left in place.
        if (!info.exists() && !info.isSymLink())
            return true;
        QFile file(path);
        if (!file.remove()) {
            saveDataError(name, file.errorString());
            return false;
        }
        return true;
    }
    // An undefined value has no JSON text, so it is refused before anything on disk is touched.
    if (value->isUndefined()) {
        saveDataError(name, QStringLiteral("undefined value"));
        return false;
    }

    const QString dir = Paths::dataDir();
    // The folder is created again if it has gone since init.
    if (!QFileInfo::exists(dir) && !Paths::ensureDir(dir)) {
        saveDataError(name, QStringLiteral("cannot create the data folder"));
        return false;
    }
    // The array's brackets are the only bytes around the value's own JSON text.
    QByteArray text = QJsonDocument(QJsonArray{*value}).toJson(QJsonDocument::Compact);
    // Example: the string abc serializes as ["abc"], and mid(1, size-2) leaves "abc"; the integer
    // 3 gives [3], which becomes 3.
    text = text.mid(1, text.size() - 2);

    // An empty error string means the write succeeded.
    if (const QString error = PrivateFile::write(path, text); !error.isEmpty()) {
        saveDataError(name, error);
        return false;
    }
    return true;
}

std::optional<QString> StorageTool::cloudToken() {
    return openedData(kCloudToken);
}

bool StorageTool::saveCloudToken(const std::optional<QString>& token) {
    return saveProtected(kCloudToken, token);
}

std::optional<QString> StorageTool::cloudPwd() {
    return openedData(kCloudPwd);
}

bool StorageTool::saveCloudPwd(const std::optional<QString>& password) {
    return saveProtected(kCloudPwd, password);
}

// Unlike the token and the password, the user name is stored without encryption.
std::optional<QString> StorageTool::cloudUsername() {
    return stringData(kCloudUsername);
}

bool StorageTool::saveCloudUsername(const std::optional<QString>& name) {
    if (!name)
        return saveData(kCloudUsername, std::nullopt);
    return saveData(kCloudUsername, QJsonValue(*name));
}

// Gives "auto" when the file is absent, unreadable or not a string.
QString StorageTool::language() {
    return stringData(kLanguage).value_or(QStringLiteral("auto"));
}

bool StorageTool::setLanguage(const QString& code) {
    return saveData(kLanguage, QJsonValue(code));
}

bool StorageTool::saveLastDialogVersion(int version) {
    return saveData(kLastVersionShow, QJsonValue(version));
}

bool StorageTool::saveLastBuilderNumber(int number) {
    return saveData(kLastBuilderNumber, QJsonValue(number));
}

// An empty token counts as none and removes the key. The device token is kept in the preference
// store, not in a data file.
bool StorageTool::saveDeviceToken(const std::optional<QString>& token) {
    if (!token || token->isEmpty())
        return SpUtil::getInstance().putString(kDeviceToken, std::nullopt);
    const auto record = EncryptUtil::instance().encrypt(token);
    if (!record) {
        qWarning().noquote() << "Save data error: the device token could not be protected";
        return false;
    }
    return SpUtil::getInstance().putString(kDeviceToken, record);
}

std::optional<QString> StorageTool::deviceToken() {
    return EncryptUtil::instance().decrypt(SpUtil::getInstance().getString(kDeviceToken));
}

// The optional goes straight to putInt, so what a none index does is decided by SpUtil.
bool StorageTool::saveChannelTypeIndex(std::optional<int> index) {
    return SpUtil::getInstance().putInt(kChannelType, index);
}

// Example: if channelTypeName gives X, the key is "device_list_ChannelType.X", so each channel has
// its own cached device list.
QString StorageTool::deviceListKey() {
    return QStringLiteral("device_list_") + QStringLiteral("ChannelType.") +
           channelTypeName(currentChannelType());
}

bool StorageTool::clearSignedInState() {
    // Each step runs even when an earlier one failed.
    const bool token = AppGlobalData::updateCloudToken(std::nullopt);
    const bool user = SpUtil::getInstance().remove(kUserInfo);
    const bool device = saveDeviceToken(std::nullopt);
    // True only when all three steps succeeded.
    return token && user && device;
}
