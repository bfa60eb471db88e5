#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class AppTextFormField;
class UIButton;
class UIFocusNode;
class UISwitch;
class UITextController;
class UIGroup;
class UIGroupTitle;

namespace mine {
class StepPages;
}

// The QR code of a text, drawn in the widget's size.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    QrCodeView(const QString& text, QColor colour, QWidget* parent = nullptr);
    // Modules per side; 0 when the text could not be encoded.
    int modules() const { return _width; }
    bool module(int x, int y) const;
    QSize sizeHint() const override { return {85, 85}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int _width = 0;
    QByteArray _bits;
    QColor _colour;
};

// A red "remove" button that opens the action pane of the row around it.
class DeleteButton : public QWidget {
    Q_OBJECT
public:
    explicit DeleteButton(QWidget* parent = nullptr);
    UIButton* button() const { return _button; }

private:
    UIButton* _button;
};

// One trusted device: a row whose end action pane ("Delete") slides in.
// Rows of one list share a slide group: one open pane at a time.
class TrushDeviceCell : public QWidget {
    Q_OBJECT
public:
    struct SlideGroup {
        QPointer<TrushDeviceCell> open;
    };

    TrushDeviceCell(const QJsonObject& device, std::function<void()> onDelete,
                    std::shared_ptr<SlideGroup> group, QWidget* parent = nullptr);

    QString deviceId() const { return _id; }
    bool paneOpen() const { return _paneOpen; }
    void openPane();
    void closePane();
    UIButton* deleteAction() const { return _action; }
    DeleteButton* deleteButton() const { return _deleteButton; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    static constexpr int kSlideMs = 200;
    void layoutParts();
    void slideTo(qreal target);

    QString _id;
    std::function<void()> _onDelete;
    std::shared_ptr<SlideGroup> _group;
    QWidget* _row = nullptr;
    UIButton* _action = nullptr;
    DeleteButton* _deleteButton = nullptr;
    bool _paneOpen = false;
    QVariantAnimation* _slideAnim = nullptr;
    qreal _slide = 0; // how far the pane is out, 0 to 1
};

// "Two-factor Authentication": the on/off switch and the trusted devices.
class TwoFaPage : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const QJsonObject&)>;

    TwoFaPage(std::optional<QJsonObject> security, Changed onChanged, QWidget* parent = nullptr);

    // Opens the dialog on the root navigator.
    static void open(std::optional<QJsonObject> security, Changed onChanged);

    bool isOn() const { return _on; }
    UISwitch* enableSwitch() const { return _switch; }
    QList<TrushDeviceCell*> cells() const;
    QWidget* trustedSection() const { return _trusted; }
    const QJsonArray& devices() const { return _devices; }

private:
    QCoro::Task<> _loadSecurity();
    QCoro::Task<> _loadDevices();
    QCoro::Task<> _turnOff();
    QCoro::Task<> _remove(QString id);
    void _switchMoved(bool on);
    void _rebuild();
    // Rows for the list; the keyboard goes to row `focusRow` when it is one.
    void _rebuildDevices(qsizetype focusRow = -1);

    std::optional<QJsonObject> _security;
    Changed _onChanged;
    bool _on = false;
    QJsonArray _devices;
    UISwitch* _switch = nullptr;
    QWidget* _trusted = nullptr;
    QWidget* _groupHolder = nullptr;
    std::shared_ptr<TrushDeviceCell::SlideGroup> _slide;
};

// "Enable Two-factor Authentication": the authenticator key as a QR code and
// as text, then the six-digit code that turns two-factor authentication on.
class Open2faPage : public QWidget {
    Q_OBJECT
public:
    Open2faPage(QJsonObject security, TwoFaPage::Changed onChanged, QWidget* parent = nullptr);

    static void open(QJsonObject security, TwoFaPage::Changed onChanged);
    // The value of the first query parameter of the QR text.
    static QString keyOf(const QString& qr);

    bool codeView() const;
    QString keyText() const { return _key; }
    QrCodeView* qrView() const { return _qr; }
    UIButton* copyButton() const { return _copy; }
    UIButton* backButton() const { return _back; }
    UIButton* nextButton() const { return _next; }
    UIButton* previousButton() const { return _previous; }
    UIButton* applyButton() const { return _apply; }
    UIButton* cancelButton() const { return _cancel; }
    UITextController* codeController() const { return _code; }
    AppTextFormField* codeField() const { return _codeField; }
    void commit();

private:
    QCoro::Task<> _commit();
    QWidget* _buildKeyView();
    QWidget* _buildCodeView();

    QJsonObject _security;
    TwoFaPage::Changed _onChanged;
    QString _key;
    mine::StepPages* _views = nullptr;
    QrCodeView* _qr = nullptr;
    UIButton* _copy = nullptr;
    UIButton* _back = nullptr;
    UIButton* _next = nullptr;
    UIButton* _previous = nullptr;
    UIButton* _apply = nullptr;
    UIButton* _cancel = nullptr;
    UITextController* _code = nullptr;
    UIFocusNode* _codeFocus = nullptr;
    AppTextFormField* _codeField = nullptr;
};
