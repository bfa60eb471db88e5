#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// The keyboard focus of one input, for pages that move or watch it.  The
// input it is given to attaches its editor; a node serves one input at a time.
class UIFocusNode : public QObject {
    Q_OBJECT
public:
    explicit UIFocusNode(QObject* parent = nullptr);

    bool hasFocus() const { return _hasFocus; }
    void requestFocus();

    // Called by the input that owns the editor.
    void attach(QWidget* editor);
    QWidget* editor() const { return _editor; }

signals:
    void focusChanged(bool hasFocus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHasFocus(bool focus);

    QPointer<QWidget> _editor;
    bool _hasFocus = false;
};
