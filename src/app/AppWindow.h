#pragma once

#include <QWidget>

class QStackedWidget;

// The program's one top-level window.  It never closes by itself: a close
// request (caption button, Alt+F4, the taskbar) is turned into closeRequested().
class AppWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("TessaroMainWindow");
    static inline const QString kPlaceholderName = QStringLiteral("AppPlaceholderPage");

    explicit AppWindow(QWidget* parent = nullptr);

    // Holds the pages; for now only an empty placeholder page.
    QStackedWidget* pages() const { return pages_; }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QStackedWidget* pages_;
};
