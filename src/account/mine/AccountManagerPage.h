#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>
#include <optional>

class UIRowItem;
class UIText;

// How often the management page re-checks the authorization; tests shorten it.
struct AccountManagerTimings {
    int recheckMs = 300000;
};

// The account's security settings after the re-authentication: e-mail,
// password, two-factor authentication and deletion.  Re-checks the
// authorization every five minutes while it lives.
class AccountManagerPage : public QWidget {
    Q_OBJECT
public:
    enum class TwoFactor { pending, on, off };

    explicit AccountManagerPage(AccountManagerTimings timings = {}, QWidget* parent = nullptr);

    // On exactly when "security" is the number 1.
    static TwoFactor twoFactorOf(const QJsonObject& security);

    TwoFactor twoFactor() const { return _twoFactor; }
    const std::optional<QJsonObject>& security() const { return _security; }
    QString emailText() const;
    QString twoFactorText() const;
    UIRowItem* emailRow() const { return _emailRow; }
    UIRowItem* passwordRow() const { return _passwordRow; }
    UIRowItem* twoFactorRow() const { return _twoFactorRow; }
    UIRowItem* deleteRow() const { return _deleteRow; }
    int rebuildCount() const { return _rebuilds; }

    void openTwoFactor();

private:
    QCoro::Task<> _recheck();
    QCoro::Task<> _loadSecurity();
    void _setSecurity(const QJsonObject& map);
    // Built again after a language switch.
    QWidget* _buildContent();
    void _rebuild();

    QTimer _timer;
    std::optional<QJsonObject> _security;
    TwoFactor _twoFactor = TwoFactor::pending;
    UIText* _email = nullptr;
    UIText* _twoFactorState = nullptr;
    UIRowItem* _emailRow = nullptr;
    UIRowItem* _passwordRow = nullptr;
    UIRowItem* _twoFactorRow = nullptr;
    UIRowItem* _deleteRow = nullptr;
    int _rebuilds = 0;
};
