#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>
#include <optional>
#include <sys/types.h>

class QLocalSocket;
class QLockFile;
class QTimer;
class InstanceMessageReader;

// Keeps the program to one process per user.  The first process holds a lock
// file and listens on a local socket; a later one writes its arguments there
// (a UTF-8 JSON array of strings) and ends.  Nothing here blocks: start()
// decides on the event loop and reports by signal.  Both ends talk only to
// a process of the same user (the peer's credentials on the socket).
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("Tessaro_INSTANCE");
    static constexpr int kHandOverTimeoutMs = 3000;

    // Paths::runtimeDir() + "/Tessaro_INSTANCE".
    static QString defaultServerPath();

    explicit SingleInstanceGuard(QString serverPath = defaultServerPath(),
                                 QObject* parent = nullptr);
    // A peer must have this user id (the other constructor: our own).
    SingleInstanceGuard(QString serverPath, uid_t expectedPeerUid, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // Emits exactly one of firstInstance() / secondInstance(), never from
    // inside this call.
    void start(const QStringList& arguments);

    QString serverPath() const { return serverPath_; }
    // The first instance accepts hand-overs (false when the socket failed).
    bool isListening() const { return listening_; }

    static QByteArray encodeArguments(const QStringList& arguments);
    // None (and the reason in error) unless bytes are a JSON array of strings.
    static std::optional<QStringList> decodeArguments(const QByteArray& bytes, QString* error);

signals:
    // This process is the one instance; argumentsReceived() follows on
    // hand-overs.  Also when the socket's folder is open to other accounts,
    // or another account's process listens at the name: then alone, without
    // hand-overs (isListening() is false).
    void firstInstance();
    // Another instance runs and got our arguments (or could not be reached);
    // this process should end with code 0.
    void secondInstance();
    void argumentsReceived(const QStringList& arguments);
    // A connection whose message was dropped (not logged here).
    void messageRejected(const QString& reason);

private:
    void decide();
    void becomeFirst();
    void startHandOver();
    void tryConnect();
    void finishSecond(bool delivered);
    // Goes on as the one instance without accepting hand-overs.
    void runAlone(const QString& why);

    QString serverPath_;
    QStringList arguments_;
    uid_t expectedPeerUid_;
    bool decided_ = false;
    bool listening_ = false;
    bool connected_ = false;
    std::unique_ptr<QLockFile> lock_;
    QThread thread_;
    InstanceMessageReader* reader_ = nullptr;
    QLocalSocket* client_ = nullptr;
    QTimer* handOverTimer_ = nullptr;
};
