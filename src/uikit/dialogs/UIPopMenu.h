#pragma once

#include "core/util/ScopedConnection.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIPaint.h"

#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class UIRowItem;

// One entry of a popup menu.  A tap closes the menu with `value` (its
// completion gets the value) and runs `onTap` right after.
class UIPopupMenuItem : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QVariant value;
        QWidget* leading = nullptr;
        QWidget* text = nullptr;
        QString textText;
        QWidget* trailing = nullptr;
        std::optional<int> width;
        std::function<void()> onTap;
        std::optional<QColor> backgroundColor;
        // One choice of several: whether it is the one set (read by a screen
        // reader; the trailing icon shows it).
        std::optional<bool> checked;
    };
    explicit UIPopupMenuItem(const Options& options, QWidget* parent = nullptr);

    QVariant value() const { return _value; }
    UIRowItem* row() const { return _row; }
    void tap();

    static constexpr int height = 44;

private:
    QVariant _value;
    std::function<void()> _onTap;
    UIRowItem* _row;
    bool _tapped = false;
};

struct UIPopMenuOptions {
    std::optional<UIDecoration> decoration;
    std::function<QWidget*()> line; // separator; a 0.8 #F5F5F5 divider when absent
    QPointF offset;
    bool useRootNavigator = false;
};

// An anchored popup menu below a widget.
class UIPopMenu {
public:
    // Given the menu's context and a function that rebuilds the menu.
    using ItemBuilder =
        std::function<QList<UIPopupMenuItem*>(QWidget* context, std::function<void()> rebuild)>;

    static UIRouteResult showMenu(QWidget* anchor, ItemBuilder itemBuilder,
                                  const UIPopMenuOptions& options = {});
    // A menu anchored at `anchor` is open.
    static bool isOpenAt(const QWidget* anchor);
};

// The menu's route: transparent barrier (a tap outside closes it without a
// value), Escape closes it, 200 ms linear unfold.  It takes the focus on its
// first entry; the arrow keys move it, and the menu closes when the focus
// leaves (Tab goes on from the anchor).
class UIPopupRoute : public UIModalRoute {
    Q_OBJECT
public:
    struct Position {
        qreal left = 0, top = 0, right = 0, bottom = 0;
    };
    UIPopupRoute(UIPopMenu::ItemBuilder builder, Position position, UIPopMenuOptions options,
                 QWidget* anchor = nullptr);

    QWidget* anchor() const { return _anchor; }
    // The entries' buttons, in order.
    QList<QWidget*> entryButtons() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The panel's place in the navigator once laid out.
    QRect panelGeometry() const;
    QWidget* panel() const;
    int separatorCount() const;
    void rebuild();

    void layoutPage(QWidget* page, const QRect& area) override;
    void barrierTapped() override { close(); }
    bool isDialog() const override { return false; }

protected:
    void animateIn(std::function<void()> done) override;
    void animateOut(std::function<void()> done) override;
    void didInstall() override;

private:
    friend class UIPopupPage;
    void applyProgress(qreal t);

    void leaveByTab(bool backwards);

    UIPopMenu::ItemBuilder _items;
    Position _pos;
    UIPopMenuOptions _menu;
    QPointer<QWidget> _anchor;
    qreal _t = 1.0;
    ScopedConnection _focusWatch; // ends first
};
