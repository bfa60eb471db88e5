#pragma once

#include <QString>
#include <QWidget>

// The texts of the Quit confirmation, in one place.
struct QuitConfirmTexts {
    static inline const QString title = QStringLiteral("Quit");
    static inline const QString text =
        QStringLiteral("Are you sure you want to quit the application?");
    static inline const QString cancel = QStringLiteral("Cancel");
    static inline const QString quit = QStringLiteral("Quit");
};

// A confirmation laid over the whole window, closed only by its buttons; each
// button closes it before its signal is emitted.  No nested event loop.
class QuitConfirm : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("QuitConfirm");
    static inline const QString kCancelName = QStringLiteral("QuitConfirmCancel");
    static inline const QString kQuitName = QStringLiteral("QuitConfirmQuit");

    // Shows itself over window at once.
    explicit QuitConfirm(QWidget* window);

signals:
    void cancelled();
    void confirmed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void closeThen(void (QuitConfirm::*signal)());
};
