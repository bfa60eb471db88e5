#pragma once

#include "uikit/nav/UIRouteResult.h"

#include <QString>
#include <QWidget>
#include <functional>

struct UIAlertOptions {
    std::function<void()> cancelCallBack;
    bool isWanring = false; // confirm in the pink warning style
};

// The desktop confirmation dialog: closed only by its buttons, each of which
// closes the dialog first and then runs its action.
class UIDialog {
public:
    static UIRouteResult showDeskAlertDiaLog(QWidget* context, const QString& cancelText,
                                             const QString& text, const QString& confirmText,
                                             std::function<void()> confirmCallBack,
                                             const QString& title,
                                             const UIAlertOptions& options = {});
};

// The alert's panel (exposed for tests and pages that look it up).
class UIAlertPanel : public QWidget {
    Q_OBJECT
public:
    UIAlertPanel(const QString& title, const QString& text, QWidget* buttons,
                 QWidget* parent = nullptr);
    static constexpr int panelWidth = 320;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* _title;
    class QScrollArea* _scroll;
    QWidget* _message;
    QWidget* _buttons;
    QWidget* _buttonRow;
};
