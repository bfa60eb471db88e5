#pragma once

#include <QPointer>
#include <QWidget>

// The program's one top-level window.  It never closes by itself: a close
// request (caption button, Alt+F4, the taskbar) is turned into closeRequested().
class AppWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("TessaroMainWindow");

    explicit AppWindow(QWidget* parent = nullptr);

    // The interface root, filling the window.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> content_;
};
