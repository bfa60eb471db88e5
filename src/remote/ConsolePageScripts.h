#pragma once

#include <QString>

// The scripts the program runs in the console and terminal pages.
namespace console_scripts {

// A JavaScript string literal of the text (JSON quoting).
QString quoted(const QString& text);
// A function expression that posts its argument through every bridge the
// page has (window.chrome.webview and window.webkit.messageHandlers.KVM).
QString postFunction();

// Run at the creation of every document: on load, "load_waiting_page" for
// the web engine's error page, then "page_load_finish".
QString documentCreatedScript();
// The connecting page's cancel control posts "cancel_action".
QString defineCancelHandler();
// After delayMs in the page, the first ".button" posts "cancel_action".
QString wireButtonAfter(int delayMs);

// true or false as a script writes it (the log lines write it so too).
QString boolean(bool value);

QString setProgress(int value);
QString setP2pStatus(bool status);
QString blankPage();

// The download overlay at the top right, in the language it is made in.
QString downloadOverlay(bool chinese);
QString updateDownloadProgress(int percent, const QString& speed);
QString downloadCompleted(bool chinese, int removeAfterMs);
QString downloadFailed(const QString& error, int removeAfterMs);

} // namespace console_scripts
