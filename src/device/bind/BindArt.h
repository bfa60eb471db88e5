#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

// The pictures of the finding and binding screens (model pictures, the result
// marks, the find-device card's picture), drawn by their asset names.
class BindPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* bindSuccess = "asset/svg/bind_success.svg";
    static constexpr const char* bindError = "asset/svg/bind_error.svg";
    static constexpr const char* findDevice = "asset/png/icons/find_device.png";
    static constexpr const char* defaultModel = "asset/png/icons/tq4.png";

    BindPicture(QString asset, QSize size, QWidget* parent = nullptr);

    QString asset() const { return _asset; }
    void setAsset(const QString& asset);

    QSize sizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _asset;
    QSize _size;
};

class QLabel;
struct UITextStyle;

namespace bindui {
// Text from the cloud or the network, selectable for copying, never markup.
QLabel* selectableText(const QString& text, const UITextStyle& style);
// A page body on the kit's page ground: margin all round, content from the top.
QWidget* pageBody(QWidget* content, int margin);
// Paints a page on the kit's page ground.
void fillPage(QWidget* page);
// The inner padding of a page's rows: their labels start where the name
// row's label does.
QMargins rowPadding();
} // namespace bindui
