#pragma once

#include "uikit/overlay/UIMessageContainer.h"

// The controller of the message container around the whole interface: its
// loading layer is where the log view opens.  The shell puts the container
// around its pages; the log page closes the layer.
MessageController& maskCtr();
