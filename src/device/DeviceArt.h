#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

// The device grid's own artwork, named by its asset names.
class DeviceArt {
public:
    static constexpr const char* picOnline = "asset/png/icons/device_pic_online.png";
    static constexpr const char* picOnlineHover = "asset/png/icons/device_pic_online_hover.png";
    static constexpr const char* picOffline = "asset/png/icons/device_pic_offline.png";
    static constexpr const char* homeEmpty = "asset/png/icons/home_empty.png";

    // The picture drawn to fill `size` (device pixels); null for an unknown name.
    static QImage image(const QString& name, QSize size);

private:
    static QImage draw(const QString& name, QSize size);
};

// One of the pictures above, filling its box with rounded corners; a left
// click inside it runs `onTap` when given.
class DevicePicture : public QWidget {
    Q_OBJECT
public:
    DevicePicture(QString asset, qreal radius, std::function<void()> onTap = {},
                  QWidget* parent = nullptr);

    QString asset() const { return _asset; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString _asset;
    qreal _radius;
    std::function<void()> _onTap;
    bool _pressed = false;
};
