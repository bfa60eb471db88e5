#pragma once

#include "uikit/nav/UIRouteResult.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

// A modal sheet over the whole window: a dark barrier and, at the bottom,
// the sheet (#FCFCFC, top corners radius 10) holding the child at its own
// height between 100 and 600.  A click on the barrier or Escape dismisses it
// without a value.  It lives in the window's overlay host, above the pages.
class UIBottomSheetView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minHeight = 100;
    static constexpr int maxHeight = 600;
    static constexpr qreal radius = 10;
    static constexpr int enterMs = 250;
    static constexpr int exitMs = 200;

    // Shows `child` in a sheet over the window of `context`.
    static UIBottomSheetView* open(QWidget* context, QWidget* child);
    // The sheet `inside` belongs to, or null.
    static UIBottomSheetView* of(const QWidget* inside);

    ~UIBottomSheetView() override;

    UIRouteResult result() const { return _result; }
    // Completes the sheet with `value` and slides it away (once).
    void close(const QVariant& value = {});
    bool isClosing() const { return _closing; }

    QWidget* sheet() const { return _sheet; }
    QWidget* child() const { return _child; }
    static QColor backgroundColor() { return QColor(0xFC, 0xFC, 0xFC); }
    static QColor barrierColor() { return QColor(0, 0, 0, 0x8A); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UIBottomSheetView(QWidget* child, QWidget* parent);
    void place();
    int sheetHeight() const;
    void animateTo(qreal target, int ms, std::function<void()> done);

    QWidget* _sheet = nullptr;
    QPointer<QWidget> _child;
    QPointer<QWidget> _window; // when there is no overlay host
    UIRouteResult _result;
    QPointer<QVariantAnimation> _anim;
    qreal _progress = 0; // 0 = below the window, 1 = fully up
    bool _closing = false;
};
