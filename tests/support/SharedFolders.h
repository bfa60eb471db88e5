#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace testsupport {

// Sets or unsets environment variables for one test and puts them back.
class EnvOverride {
public:
    EnvOverride() = default;
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;
    ~EnvOverride() {
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }
    void set(const char* name, const QString& value) {
        keep(name);
        qputenv(name, value.toLocal8Bit());
    }
    void unset(const char* name) {
        keep(name);
        qunsetenv(name);
    }

private:
    void keep(const char* name) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                      ? std::optional<QByteArray>(qgetenv(name))
                                      : std::nullopt);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// A folder anyone may add to and no one may take from another (as /tmp is),
// made for the test and removed with it.
class SharedTemp {
public:
    SharedTemp() : dir_(QStringLiteral("/tmp/tessaro-shared-XXXXXX")) {
        ok_ = dir_.isValid() && ::chmod(QFile::encodeName(dir_.path()).constData(), 01777) == 0;
    }
    bool ok() const { return ok_; }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

} // namespace testsupport
