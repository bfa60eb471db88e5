#pragma once

#include <QPointer>
#include <QWidget>

class UIOverlayHost;

// What the overlay hosts and the toasts share in one run: the host the toasts are drawn
// on, the card and the loading overlay shown now, and the loading flag.  The card and the
// overlay belong to their host (their Qt parent); what is still shown when the run ends
// goes with it.
class UIOverlayState {
public:
    UIOverlayState() = default;
    ~UIOverlayState();
    UIOverlayState(const UIOverlayState&) = delete;
    UIOverlayState& operator=(const UIOverlayState&) = delete;

    QPointer<UIOverlayHost> primary;
    QPointer<QWidget> card;
    QPointer<QWidget> loadingOverlay;
    bool loading = false;
};
