#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

enum class UIToastType { success, warning, error };

// "UIToastType." followed by the value's name.
QString uiToastTypeName(UIToastType type);

// Closes one toast card; empty when nothing was shown.
using UIToastCloser = std::function<void()>;

// Short message cards and the single modal loading overlay, drawn on the main
// window's overlay host.  One card at a time: a new one replaces the old.
class UIToast {
public:
    static void showSuccessMsg(const QString& msg);
    static void showWarningMsg(const QString& msg);
    static void showErrorMsg(const QString& msg);
    static UIToastCloser showMsg(const QString& msg, UIToastType type);
    // Shows the loading overlay unless it is already shown.
    static void showLoading();
    // Clears the loading flag and removes every card and the loading overlay.
    static void close();

    static bool isLoadingShown();
    // The card shown now and the loading overlay, if any.
    static QWidget* currentCard();
    static QWidget* loadingOverlay();

    // Routes UserNotice (the non-GUI code's way to the user) to these toasts.
    static void installUserNotice();

    static constexpr int cardWidth = 330;
    static constexpr int cardHeight = 60;
    // How long a card stays; tests shorten it for themselves.
    static void setDisplayMs(int ms);
    static int displayMs();
};
