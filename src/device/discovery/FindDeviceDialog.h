#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class UIButton;
class UIText;

// The "No device available?" card that slides in at the bottom right of the
// device tab when the scan has found nothing.  At most one is shown.
class FindDeviceDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 280;
    static constexpr int edge = 16;
    static constexpr int slideMs = 250;

    // Removes any card and shows a new one over the navigator of `context`.
    static FindDeviceDialog* showFindDeviceDiaLog(QWidget* context);
    // Removes the held card, if any.
    static void remove();
    static FindDeviceDialog* current();

    UIButton* closeButton() const { return _close; }
    UIButton* addManuallyLink() const { return _link; }
    UIText* titleText() const { return _title; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FindDeviceDialog(QWidget* overlay);
    void _place(bool animate);

    UIText* _title = nullptr;
    UIText* _tip = nullptr;
    UIButton* _close = nullptr;
    UIButton* _link = nullptr;
    QPropertyAnimation* _slide = nullptr;
};
