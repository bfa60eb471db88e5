#pragma once

#include "models/DeviceInfoM.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class BindPicture;
class QLabel;
class UIAppbarItem;
class UIButton;
class UIFocusNode;
class UISingletInput;
class UITextController;

// "Device Info": one bound device with rename (sent when the name field
// loses the focus) and unbind.
class DeviceInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit DeviceInfoPage(QString id, QWidget* parent = nullptr);
    ~DeviceInfoPage() override;

    QString id() const { return _id; }
    const std::optional<DeviceInfoM>& record() const { return _record; }
    bool isLoaded() const { return _loaded; }
    bool isEditing() const { return _editing; }
    QString rememberedName() const { return _rememberedName; }

    UISingletInput* nameInput() const { return _nameInput; }
    UIButton* editButton() const { return _editButton; }
    BindPicture* picture() const { return _picture; }
    QLabel* statusLabel() const { return _status; }
    QWidget* statusDot() const { return _dot; }
    QLabel* deviceIdLabel() const { return _deviceId; }
    QLabel* macLabel() const { return _mac; }
    UIButton* unbindButton() const { return _unbind; }

    // The edit icon: editing on, focus into the name field.
    void startEditing();
    // The unbind row: the confirmation, then the unbind.
    void askUnbind();

private:
    QCoro::Task<> _load();
    QCoro::Task<> _rename(QString name);
    QCoro::Task<> _unbindNow();
    void _focusChanged(bool hasFocus);
    // The name field takes no key (and is no Tab stop) until the edit icon
    // is used again.
    void _endEdit();
    // Built again after a language switch.
    QWidget* _buildContent();
    void _show();

    QString _id;
    std::optional<DeviceInfoM> _record;
    QString _rememberedName;
    bool _editing = false;
    // The name field takes keys: from the edit icon until Enter or the
    // rename it leads to ends the edit.
    bool _nameOpen = false;
    bool _loaded = false;

    UITextController* _name = nullptr;
    UIFocusNode* _focus = nullptr;
    UISingletInput* _nameInput = nullptr;
    UIButton* _editButton = nullptr;
    BindPicture* _picture = nullptr;
    QLabel* _status = nullptr;
    QWidget* _dot = nullptr;
    QLabel* _deviceId = nullptr;
    QLabel* _mac = nullptr;
    UIButton* _unbind = nullptr;
};
