#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class CaptionButton;

// The program's own caption: the product name, a drag area, and the
// minimize, maximize or restore, and close buttons.  The maximize button is
// there only while signed in; a double click maximizes or restores only while
// the window is resizable.
class CustomWindowCaption : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreferredHeight = 32;
    // The pages place the caption in a bar of this height, which wins.
    static constexpr int kBarHeight = 30;

    static inline const QString kMinimizeName = QStringLiteral("CaptionMinimize");
    static inline const QString kMaximizeName = QStringLiteral("CaptionMaximize");
    static inline const QString kRestoreName = QStringLiteral("CaptionRestore");
    static inline const QString kCloseName = QStringLiteral("CaptionClose");

    explicit CustomWindowCaption(QWidget* parent = nullptr);
    ~CustomWindowCaption() override;

    bool isMaximized() const { return maximized_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void readMaximized();
    void updateButtons();
    void toggleMaximized();

    bool maximized_ = false;
    std::optional<QPoint> dragFrom_;
    QPointer<QWidget> watched_;
    CaptionButton* minimize_;
    CaptionButton* maximize_;
    CaptionButton* restore_;
    CaptionButton* close_;
};
