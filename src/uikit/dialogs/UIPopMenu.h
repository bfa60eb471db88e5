#pragma once

#include "nav/UIRoute.h"
#include "widgets/UIButton.h"
#include "widgets/UIPaint.h"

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
};

// The menu's route: transparent barrier (a tap outside closes it without a
// value), Escape closes it, 200 ms linear unfold.
class UIPopupRoute : public UIModalRoute {
    Q_OBJECT
public:
    struct Position {
        qreal left = 0, top = 0, right = 0, bottom = 0;
    };
    UIPopupRoute(UIPopMenu::ItemBuilder builder, Position position, UIPopMenuOptions options);

    // The panel's place in the navigator once laid out.
    QRect panelGeometry() const;
    QWidget* panel() const;
    int separatorCount() const;
    void rebuild();

    void layoutPage(QWidget* page, const QRect& area) override;
    void barrierTapped() override { close(); }

protected:
    void animateIn(std::function<void()> done) override;
    void animateOut(std::function<void()> done) override;
    void didInstall() override;

private:
    friend class UIPopupPage;
    void applyProgress(qreal t);

    UIPopMenu::ItemBuilder _items;
    Position _pos;
    UIPopMenuOptions _menu;
    qreal _t = 1.0;
};
