/*
 * Gives one controller for the whole run, created on the first call.
 */
#include "desktop/LogMask.h"

MessageController& maskCtr() {
    static MessageController controller;
    return controller;
}
