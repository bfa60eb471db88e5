#pragma once

#include "device/bind/BindTypes.h"
#include "models/BindDeviceM.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

class QStackedWidget;
class UIButton;
class UINavigator;
class UIRingProgress;
class UIText;

// The ring's run; tests shorten it.
struct BindPageTimings {
    int timeoutMs = 3'000;
};

// "Add Device": sends the bind request with a progress ring; the result view
// follows the reply, or the time-out when no reply has come by then.
class BindPage : public QWidget {
    Q_OBJECT
public:
    // `context` locates the device tab's navigator for a Rebind of a manual
    // bind (the manual dialog's context).
    BindPage(BindType type, BindDeviceM record, QWidget* context = nullptr,
             BindPageTimings timings = {}, QWidget* parent = nullptr);
    ~BindPage() override;

    BindType type() const { return _type; }
    const BindDeviceM& record() const { return _record; }
    BindResultType result() const { return _result; }
    std::optional<QString> errorText() const { return _errorText; }
    bool isRingRunning() const { return _anim.state() == QAbstractAnimation::Running; }
    UIRingProgress* ring() const { return _ring; }
    UIText* percentText() const { return _percent; }
    UIText* errorLabel() const { return _errorLabel; }
    UIButton* cancelButton() const { return _cancel; }
    UIButton* doneButton() const { return _done; }
    UIButton* rebindButton() const { return _rebind; }

    void cancel();
    QCoro::Task<> done();
    void rebind();

private:
    QCoro::Task<> _bind();
    QCoro::Task<> _cancelConfirmed();
    // Built again after a language switch; the progress and result stay.
    QWidget* _buildContent();
    void _showProgress(qreal value);
    void _setResult(BindResultType result);

    BindType _type;
    BindDeviceM _record;
    QPointer<UINavigator> _dialogNavigator; // of the manual dialog's context
    BindResultType _result = BindResultType::loading;
    std::optional<QString> _errorText;
    QVariantAnimation _anim;

    QStackedWidget* _views = nullptr;
    UIRingProgress* _ring = nullptr;
    UIText* _percent = nullptr;
    UIText* _errorLabel = nullptr;
    UIButton* _cancel = nullptr;
    UIButton* _done = nullptr;
    UIButton* _rebind = nullptr;
};
