#pragma once

// Plugs the two-step check, registration and password reset pages into the
// sign-in page.  Call once before the sign-in page can be shown.
void installSignInHooks();
