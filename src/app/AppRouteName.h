#pragma once

// The two ways the root navigator changes its whole stack.
class AppRouteName {
public:
    static constexpr const char* homeTab = "HomeTab";

    // The tab page as the route "HomeTab", every route below it removed.
    static void goHomeTab();
    // The start page; with clearStack it becomes the only route.
    static void goStartPage(bool clearStack);
};
