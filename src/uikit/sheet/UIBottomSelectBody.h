#pragma once

#include "uikit/widgets/UIGroup.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class UIText;

// The content of a titled selection sheet: the title, then the rows in a
// group in a scrolling list.  A header with the same title lies over the
// body's title; as the list scrolls it gains a shadow over the first 50 px
// and turns white after 40 px.
class UIBottomSelectBody : public QWidget {
    Q_OBJECT
public:
    using Rebuild = std::function<void()>;
    using ItemBuilder = std::function<QList<QWidget*>(QWidget* context, const Rebuild& rebuild)>;

    static constexpr int titlePaddingV = 20;
    static constexpr int listPadding = 16;
    static constexpr qreal shadowDistance = 50;

    UIBottomSelectBody(const QString& title, ItemBuilder builder, QWidget* parent = nullptr);

    // Calls the item builder again and shows the new rows.
    void rebuild();

    // Header fraction f: how far the list has scrolled, in 0..1 (it starts at 0).
    qreal headerFraction() const { return _f; }
    QColor headerBackground() const;
    QColor headerShadowColor() const;
    QScrollArea* scrollArea() const { return _scroll; }
    UIGroup* group() const { return _group; }
    QWidget* header() const { return _header; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onScrolled(int p);
    int titleHeight() const;

    QString _title;
    ItemBuilder _builder;
    qreal _f = 0;
    QWidget* _titleSpace = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _listContent = nullptr;
    QPointer<UIGroup> _group;
    QWidget* _header = nullptr;
};
