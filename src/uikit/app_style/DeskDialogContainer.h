#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class UIAppbarItem;
class UIText;

// The 380 x 400 frame of the account dialogs and the manual device dialog:
// a title row (with a close button when a close action is given) over a
// scrolling body, on a white surface with corner radius 10.  It is as high as
// its content up to 400, and Escape never closes it.
class DeskDialogContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 380;
    static constexpr int frameHeight = 400;
    static constexpr qreal radius = 10;

    // `width` and `height` are accepted for the callers' sake; the frame is
    // always laid out at 380 x 400.
    DeskDialogContainer(const QString& title, QWidget* child, qreal width = frameWidth,
                        qreal height = frameHeight, std::function<void()> onClose = {},
                        QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    UIAppbarItem* closeButton() const { return _close; }
    UIText* titleWidget() const { return _title; }
    QMargins titlePadding() const;

    QSize sizeHint() const override;
    // Sized by sizeHint(), capped at the box height.
    bool hasHeightForWidth() const override { return false; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int bodyWidth() const;
    int contentHeight() const;
    void updateScrollBar();

    QPointer<QWidget> _child;
    QWidget* _titleRow = nullptr;
    UIText* _title = nullptr;
    UIAppbarItem* _close = nullptr;
    QScrollArea* _scroll = nullptr;
    std::function<void()> _onClose;
};
