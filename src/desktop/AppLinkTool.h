#pragma once

// Opens the current channel's web pages in the system browser without waiting.
class AppLinkTool {
public:
    static void openTermsOfService();
    static void openPrivacyPolicy();
    static void openUserManual();
    static void openContacts();
};
