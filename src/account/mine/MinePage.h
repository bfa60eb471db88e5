#pragma once

#include "account/mine/AccountManagerPage.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class UIButton;
class UIText;
class UIRowItem;

// The signed-in user's card with "Log Out", and the "Manage Account" entry.
// The first page of the account tab's own navigator.
class MinePage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("MinePage");

    // The management pages this tab opens run on `managerTimings`.
    explicit MinePage(AccountManagerTimings managerTimings = {}, QWidget* parent = nullptr);

    // The first character of the user name upper-cased, "-" for none.
    static QString avatarLetter(const QString& userName);

    // What the card shows now.
    bool showsPlaceholderAvatar() const;
    QString avatarText() const;
    QString titleText() const;
    QString subtitleText() const;
    UIButton* logoutButton() const { return _logout; }
    UIRowItem* manageRow() const { return _manageRow; }

    void manageAccount();
    void logOutAction();

private:
    QCoro::Task<> _manageAccount();
    // Built again after a language switch; the card follows the holder.
    QWidget* _buildContent();
    void _refreshCard();

    const AccountManagerTimings _managerTimings;
    class Avatar* _avatar = nullptr;
    UIText* _title = nullptr;
    UIText* _subtitle = nullptr;
    UIButton* _logout = nullptr;
    UIRowItem* _manageRow = nullptr;
};
