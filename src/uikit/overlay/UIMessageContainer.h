#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class UIMessageContainer;

// The handle pages use to show a layer over the whole interface.
class MessageController {
public:
    // Shows `component` as the loading layer, replacing the one shown before.
    void showLoading(QWidget* component);
    // Removes the loading layer shown last.
    void closeLoading();
    // The container's content; null until the container exists.
    QWidget* context() const;

private:
    friend class UIMessageContainer;
    QPointer<UIMessageContainer> _container;
};

// Wraps the interface and keeps its loading layers.  The layer lies in the
// window's log layer (over dialogs and menus, under the loading overlay and
// toasts) and takes the input of everything beneath it.
class UIMessageContainer : public QWidget {
    Q_OBJECT
public:
    UIMessageContainer(MessageController* controller, QWidget* child, QWidget* parent = nullptr);
    ~UIMessageContainer() override;

    QWidget* child() const { return _child; }
    // The loading layer shown now, if any.
    QWidget* loadingLayer() const;
    int loadingLayerCount() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    friend class MessageController;
    void pushLoading(QWidget* w);
    void popLoading();
    void place(QWidget* w);

    QPointer<QWidget> _child;
    QList<QPointer<QWidget>> _loading;
};
