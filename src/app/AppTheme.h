#pragma once

class QWidget;

// The look every page starts from: the page background, the brand colour for
// focus and selection, one font family, and text that never follows the
// system's text scale (sizes are in pixels).
class AppTheme {
public:
    static void apply();
};
