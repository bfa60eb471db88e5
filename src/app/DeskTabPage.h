#pragma once

#include "app/SettingActionM.h"

#include <QPointer>
#include <QWidget>

class NavContainer;
class QStackedWidget;
class UIAppbarItem;
class UIRowItem;
class UIText;

// The signed-in window's layout: the caption, a sidebar with the account row,
// the "Device" item and the version row, and a pane area showing the account
// pane or the device pane.  Each pane has a navigator of its own and keeps its
// pages while hidden.  The account row opens the settings menu.
class DeskTabPage : public QWidget {
    Q_OBJECT
public:
    enum Pane { accountPane = 0, devicePane = 1 };

    static constexpr int kSidebarWidth = 210;
    static inline const QString kObjectName = QStringLiteral("DeskTabPage");
    static inline const QString kAccountRowName = QStringLiteral("SidebarAccountRow");
    static inline const QString kMenuAnchorName = QStringLiteral("SidebarMenuAnchor");
    static inline const QString kDeviceItemName = QStringLiteral("SidebarDeviceItem");
    static inline const QString kVersionRowName = QStringLiteral("SidebarVersionRow");
    static inline const QString kMenuRowPrefix = QStringLiteral("SettingMenuRow");

    explicit DeskTabPage(QWidget* parent = nullptr);

    int selectedPane() const { return selectedPane_; }
    bool accountRowSelected() const { return accountRowSelected_; }
    bool accountRowHovered() const { return accountRowHovered_; }

    NavContainer* accountPaneContainer() const { return accountPane_; }
    NavContainer* devicePaneContainer() const { return devicePane_; }
    UIRowItem* accountRow() const { return accountRow_; }
    UIAppbarItem* menuAnchor() const { return menuAnchor_; }
    UIRowItem* deviceItem() const { return deviceItem_; }
    // The texts of the account row as shown.
    QString accountLetter() const;
    QString accountTitle() const;
    QString accountDetail() const;

    // A tap on the account row and on its down arrow.
    void tapAccountRow();
    void tapMenuAnchor();
    // A tap on the "Device" item.
    void tapDeviceItem();
    // A chosen menu row (the menu is closed first).
    void chooseSetting(SettingActionM::Action action);

protected:
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSidebar();
    void showSettingMenu();
    void onMenuDismissed();
    void refresh();
    void refreshAccountRow();
    void refreshDeviceItem();
    void refreshVersionRow(bool force);
    void showPane(int pane);

    int selectedPane_ = devicePane;
    bool accountRowSelected_ = false;
    bool accountRowHovered_ = false;

    UIRowItem* accountRow_ = nullptr;
    UIText* avatarLetter_ = nullptr;
    UIText* accountTitle_ = nullptr;
    UIText* accountDetail_ = nullptr;
    UIAppbarItem* menuAnchor_ = nullptr;
    UIRowItem* deviceItem_ = nullptr;
    class DeviceTabIcon* deviceIcon_ = nullptr;
    UIText* deviceTitle_ = nullptr;
    QWidget* versionRow_ = nullptr;
    std::optional<bool> versionRowShowsUpdate_;
    QStackedWidget* panes_ = nullptr;
    NavContainer* accountPane_ = nullptr;
    NavContainer* devicePane_ = nullptr;
};
