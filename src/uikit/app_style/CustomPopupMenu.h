#pragma once

#include "core/util/ScopedConnection.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

// The overlay of one shown menu: a click catcher over the window below its
// top 30 px (the caption bar stays reachable) and the menu card under the
// anchor.  The card takes the focus on its first entry; the arrow keys move
// it, Escape closes the menu, and so does the focus leaving it (Tab goes on
// from the anchor).  Closed, it hands the focus back to where it was.
class CustomPopupMenuEntry : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 194;
    static constexpr int captionHeight = 30;
    static constexpr int paddingV = 6;
    static constexpr qreal radius = 8;
    static constexpr int gapBelowAnchor = 24;
    static constexpr int overhangRight = 6;

    CustomPopupMenuEntry(QWidget* anchor, const QList<QWidget*>& children,
                         std::function<void()> onDismiss, QWidget* parent = nullptr);

    ~CustomPopupMenuEntry() override;

    // The card holding the children (empty while the anchor has no box).
    QWidget* card() const { return _card; }
    QRect cardGeometry() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    friend class CustomPopupMenu;
    void place();
    QList<QWidget*> entries() const;
    // Closed from the keyboard or by the focus leaving: as a click outside.
    void closeAsDismissed();
    void handBackFocus();

    QPointer<QWidget> _anchor;
    QWidget* _card = nullptr;
    std::function<void()> _onDismiss;
    QPointer<QWidget> _savedFocus;
    bool _focusTaken = false;
    ScopedConnection _focusWatch; // ends first
};

// The anchored menu of the sidebar's settings: one at a time, in the overlay
// of the navigator nearest to the context.
class CustomPopupMenu {
public:
    // Replaces any menu shown (without calling its dismiss callback).  A
    // click outside the card below the caption bar removes the menu and calls
    // `onDismiss`.
    static void show(QWidget* anchor, const QList<QWidget*>& children, QWidget* context,
                     std::function<void()> onDismiss = {});
    // Removes the menu shown, without calling its dismiss callback.
    static void dismiss();
    // The menu shown now, or null.
    static CustomPopupMenuEntry* current();
};
