/*
 * Fills LoginPage's three static handler slots with lambdas that push the two-step check,
 * registration or reset page onto the navigator of the given context widget. Each page is built
 * only when the router calls its factory.
 */
#include "SignInHooks.h"

#include "Check2faPage.h"
#include "RegistPage.h"
#include "ResetPwdPage.h"
#include "account/LoginPage.h"
#include "nav/UIRouter.h"

void installSignInHooks() {
    // Every page goes onto the sign-in panel's own navigator: the sign-in
    // page is the context.
    LoginPage::twoStepHandler = [](QWidget* context, const LoginTwoStepInfo& step) {
        UIRouter::pushTo(
            [step] {
                // step is copied into the factory, so its fields outlive the handler call.
                return new Check2faPage(step.email, step.username, step.info, step.onVerified);
            },
            {.context = context});
    };
    LoginPage::registerHandler = [](QWidget* context, LoginPage::RegisteredAction onRegistered) {
        UIRouter::pushTo([onRegistered] { return new RegistPage(onRegistered); },
                         {.context = context});
    };
    LoginPage::resetPasswordHandler = [](QWidget* context) {
        UIRouter::pushTo([] { return new ResetPwdPage; }, {.context = context});
    };
}
