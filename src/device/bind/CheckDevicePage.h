#pragma once

#include "device/bind/BindTypes.h"
#include "models/BindDeviceM.h"

#include <QWidget>

class QLabel;
class UIButton;
class UIFocusNode;
class UISingletInput;
class UITextController;

// "Add Device" for a scanned device: its Device ID and MAC, and the name the
// user gives it.
class CheckDevicePage : public QWidget {
    Q_OBJECT
public:
    CheckDevicePage(BindDeviceM record, BindType type, QWidget* parent = nullptr);

    const BindDeviceM& record() const { return _record; }
    BindType type() const { return _type; }
    UISingletInput* nameInput() const { return _nameInput; }
    UIFocusNode* nameFocus() const { return _focus; }
    UIButton* addButton() const { return _add; }
    QLabel* deviceIdLabel() const { return _deviceId; }
    QLabel* macLabel() const { return _mac; }
    QLabel* snLabel() const { return _sn; }

    // The record handed to the bind page for the name typed now.
    BindDeviceM bindRecord() const;
    void submit();

private:
    // Built again after a language switch; the name typed stays.
    QWidget* _buildContent();

    BindDeviceM _record;
    BindType _type;
    UITextController* _name = nullptr;
    UIFocusNode* _focus = nullptr;
    UISingletInput* _nameInput = nullptr;
    UIButton* _add = nullptr;
    QLabel* _deviceId = nullptr;
    QLabel* _mac = nullptr;
    QLabel* _sn = nullptr;
};
