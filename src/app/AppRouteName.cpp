/*
 * Replaces the root navigator's stack through UIRouter, building each page in a factory only when
 * the route is pushed.
 */
#include "app/AppRouteName.h"

#include "app/AppTabPage.h"
#include "app/StartPage.h"
#include "uikit/nav/UIRouter.h"

void AppRouteName::goHomeTab() {
    // clearStack is always set here, so no earlier route stays beneath the tab page.
    UIRouter::pushTo(
        []() -> QWidget* { return new AppTabPage; },
        {.clearStack = true, .routeSettings = UIRouteSettings{QString::fromLatin1(homeTab), {}}});
}

void AppRouteName::goStartPage(bool clearStack) {
    UIRouter::pushTo(
        []() -> QWidget* { return new StartPage; },
        {.clearStack = clearStack, .routeSettings = UIRouteSettings{StartPage::kRouteName, {}}});
}
