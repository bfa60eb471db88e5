#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace testsupport {

// A real second account for the length of a test (useradd), with no home and
// no login, removed again at the end (userdel).  Only root can make one;
// otherwise error() says why, for the test's skip.
class OtherAccount {
public:
    OtherAccount();
    ~OtherAccount();
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Program and arguments run as this account: no supplementary groups, no
    // way to gain privileges (setpriv).
    QStringList command(const QString& program, const QStringList& arguments = {}) const;

private:
    QString name_;
    QString error_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

} // namespace testsupport
