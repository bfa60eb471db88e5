/*
 * Holds the process-wide UserNotice that current() returns: a do-nothing implementation until
 * install() sets another, and again after install gets nullptr. The pointer is stored raw, so the
 * caller keeps the installed object alive while it is in use.
 */
#include "core/util/UserNotice.h"

namespace {
class SilentNotice final : public UserNotice {
public:
    void showSuccess(const QString&) override {}
    void showWarning(const QString&) override {}
    void showError(const QString&) override {}
    void showLoading() override {}
    void closeLoading() override {}
};

SilentNotice silent;
UserNotice* installed = &silent;
} // namespace

UserNotice& UserNotice::current() {
    return *installed;
}

void UserNotice::install(UserNotice* notice) {
    installed = notice ? notice : &silent;
}
