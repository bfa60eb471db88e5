#include "AppRouteName.h"

#include "AppTabPage.h"
#include "StartPage.h"
#include "nav/UIRouter.h"

void AppRouteName::goHomeTab() {
    UIRouter::pushTo(
        []() -> QWidget* { return new AppTabPage; },
        {.clearStack = true, .routeSettings = UIRouteSettings{QString::fromLatin1(homeTab), {}}});
}

void AppRouteName::goStartPage(bool clearStack) {
    UIRouter::pushTo(
        []() -> QWidget* { return new StartPage; },
        {.clearStack = clearStack, .routeSettings = UIRouteSettings{StartPage::kRouteName, {}}});
}
