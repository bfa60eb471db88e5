#pragma once

#include <QString>

// What non-GUI code needs of the interface to tell the user something: toasts
// and the single loading overlay.  The UI kit installs the real one; until then
// (and in tests without widgets) the calls go nowhere.
class UserNotice {
public:
    virtual ~UserNotice() = default;
    virtual void showSuccess(const QString& text) = 0;
    virtual void showWarning(const QString& text) = 0;
    virtual void showError(const QString& text) = 0;
    virtual void showLoading() = 0;
    virtual void closeLoading() = 0;

    static UserNotice& current();
    static void install(UserNotice* notice); // nullptr restores the silent one
};
