#include "uikit/overlay/UIOverlayState.h"

#include "uikit/overlay/UIOverlayHost.h"

UIOverlayState::~UIOverlayState() {
    // Deleting a child takes it off its parent: no second delete follows.
    delete card.data();
    delete loadingOverlay.data();
}
