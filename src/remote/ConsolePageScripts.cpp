/*
 * Builds, as QString source text, the JavaScript the program runs in console and terminal pages.
 * Pages answer only through the function that postFunction writes, posting plain strings that the
 * page bridge matches by substring. Text from outside the code (labels, speeds, error messages) is
 * inserted through quoted, so it lands in the script as a string literal. Numbers are written with
 * QString::number or arg. The download overlay defines window.updateDownloadProgress, which the
 * update script calls, and the finish scripts do nothing on a page without the overlay.
 */
#include "remote/ConsolePageScripts.h"

#include "core/process/ConsoleProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace console_scripts {

QString quoted(const QString& text) {
    // Uses the same quoting as the console protocol, so a string written here reads back as the
    // same text in the page.
    return consoleproto::scriptLiteral(text);
}

QString postFunction() {
    // Each bridge object is tested before use, and the message goes through every bridge present.
    // On a page with neither bridge the call does nothing.
    return QStringLiteral(
        "function (message) {"
        " if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage)"
        " window.chrome.webview.postMessage(message);"
        " if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.KVM)"
        " window.webkit.messageHandlers.KVM.postMessage(message);"
        " }");
}

// The closure keeps post private to the page load. Because of the about:blank test, the blank
// start document posts nothing.
QString documentCreatedScript() {
    // The window's blank start document is not a page of the console.
    return QStringLiteral("(function () {\n"
                          "  if (location.href === 'about:blank') return;\n"
                          "  var post = ") +
           postFunction() +
           QStringLiteral(";\n"
                          "  window.addEventListener('load', function () {\n"
                          "    var title = document.title || '';\n"
                          "    var root = document.documentElement;\n"
                          "    var text = root ? (root.innerText || root.textContent || '') : '';\n"
                          "    if (title.indexOf('ERR_') !== -1 || text.indexOf('ERR_') !== -1)\n"
                          "      post('load_waiting_page');\n"
                          "    post('page_load_finish');\n"
                          "  });\n"
                          "})();\n");
}

QString defineCancelHandler() {
    // Only defines window.onCancelBtnClick. Calling it is left to the page's own markup.
    return QStringLiteral("window.onCancelBtnClick = function () { (") + postFunction() +
           QStringLiteral(")('cancel_action'); };\n");
}

QString wireButtonAfter(int delayMs) {
    // Only the first ".button" on the page is wired, and only if it exists when the timeout fires.
    // A button added later gets no handler.
    return QStringLiteral("setTimeout(function () {\n"
                          "  var button = document.querySelector('.button');\n"
                          "  if (button) button.addEventListener('click', function () { (") +
           postFunction() +
           QStringLiteral(")('cancel_action'); });\n"
                          "}, %1);\n")
               .arg(delayMs);
}

QString setProgress(int value) {
    // For example, setProgress(42) yields "window.setProgress(42);". The surrounding spaces and
    // newline do not affect the script.
    return QStringLiteral("      window.setProgress(") + QString::number(value) +
           QStringLiteral(");\n    ");
}

QString boolean(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString setP2pStatus(bool status) {
    // There is no semicolon. The statement ends at the newline that follows.
    return QStringLiteral("        window.setP2pStatus(") + boolean(status) +
           QStringLiteral(")\n        ");
}

QString blankPage() {
    // Clears the current document's body without navigating, so the page stays in place until a
    // launch replaces it.
    return QStringLiteral("          document.body.innerHTML = '';\n        ");
}

QString downloadOverlay(bool chinese) {
    // Every visible label is chosen by the chinese flag, so a single overlay is never mixed in
    // language.
    const QString cancel = chinese ? QStringLiteral("取消下载") : QStringLiteral("Cancel");
    const QString prepare =
        chinese ? QStringLiteral("准备下载...") : QStringLiteral("Prepare to download...");
    const QString progressLabel =
        chinese ? QStringLiteral("下载进度: ") : QStringLiteral("Download progress: ");
    // The id check returns early when an overlay exists, so a second download reuses the box
    // already shown and its update function. Clicking cancel removes the box before posting
    // "cancel_download".
    return QStringLiteral(
               "(function () {\n"
               "  if (document.getElementById('download-progress')) return;\n"
               "  try {\n"
               "    var post = %1;\n"
               "    var box = document.createElement('div');\n"
               "    box.id = 'download-progress';\n"
               "    box.style.cssText = 'position:fixed;top:16px;right:16px;z-index:2147483647;"
               "width:260px;padding:12px 14px;background:#ffffff;color:#1f2937;"
               "border:1px solid #d0d7e2;border-radius:8px;box-shadow:0 4px 16px rgba(0,0,0,0.18);"
               "font:13px sans-serif;';\n"
               "    var cancel = document.createElement('div');\n"
               "    cancel.id = 'download-cancel';\n"
               "    cancel.textContent = %2;\n"
               "    cancel.style.cssText = 'float:right;color:#2f6fed;cursor:pointer;';\n"
               "    cancel.addEventListener('click', function () {\n"
               "      box.remove();\n"
               "      post('cancel_download');\n"
               "    });\n"
               "    var status = document.createElement('div');\n"
               "    status.id = 'download-status';\n"
               "    status.textContent = %3;\n"
               "    var track = document.createElement('div');\n"
               "    track.style.cssText = 'clear:both;margin:10px 0 6px;height:6px;"
               "background:#dde3ea;border-radius:3px;overflow:hidden;';\n"
               "    var bar = document.createElement('div');\n"
               "    bar.id = 'download-progress-bar';\n"
               "    bar.style.cssText = 'height:100%;width:0%;background:#2f6fed;';\n"
               "    track.appendChild(bar);\n"
               "    var speed = document.createElement('div');\n"
               "    speed.id = 'download-speed';\n"
               "    speed.textContent = '0 MB/s';\n"
               "    speed.style.cssText = 'color:#6b7280;';\n"
               "    box.appendChild(cancel);\n"
               "    box.appendChild(status);\n"
               "    box.appendChild(track);\n"
               "    box.appendChild(speed);\n"
               "    document.body.appendChild(box);\n"
               "    window.updateDownloadProgress = function (progress, speedText) {\n"
               "      var b = document.getElementById('download-progress-bar');\n"
               "      var s = document.getElementById('download-status');\n"
               "      var v = document.getElementById('download-speed');\n"
               "      if (b) b.style.width = progress + '%';\n"
               "      if (s) s.textContent = %4 + progress + '%';\n"
               "      if (v) v.textContent = speedText + ' MB/s';\n"
               "    };\n"
               "  } catch (e) {\n"
               "    console.error(e);\n"
               "  }\n"
               "})();\n")
        .arg(postFunction(), quoted(cancel), quoted(prepare), quoted(progressLabel));
}

QString updateDownloadProgress(int percent, const QString& speed) {
    // The speed is quoted and the percent is a bare number. For example, (37, "1.25") makes the
    // overlay show "37%" and "1.25 MB/s".
    return QStringLiteral("window.updateDownloadProgress(") + QString::number(percent) +
           QStringLiteral(", ") + quoted(speed) + QStringLiteral(")");
}

namespace {
QString finishOverlay(const QString& status, const QString& speed, int removeAfterMs) {
    // Writes the final status and speed lines, then removes the box after removeAfterMs. A page
    // without the overlay is left untouched.
    return QStringLiteral("(function () {\n"
                          "  var box = document.getElementById('download-progress');\n"
                          "  if (!box) return;\n"
                          "  var s = document.getElementById('download-status');\n"
                          "  var v = document.getElementById('download-speed');\n"
                          "  if (s) s.textContent = %1;\n"
                          "  if (v) v.textContent = %2;\n"
                          "  setTimeout(function () { box.remove(); }, %3);\n"
                          "})();\n")
        .arg(quoted(status), quoted(speed), QString::number(removeAfterMs));
}
} // namespace

QString downloadCompleted(bool chinese, int removeAfterMs) {
    return finishOverlay(
        chinese ? QStringLiteral("下载完成") : QStringLiteral("Download completed!"),
        chinese ? QStringLiteral("文件已保存") : QStringLiteral("Document saved"), removeAfterMs);
}

QString downloadFailed(const QString& error, int removeAfterMs) {
    // The title is English whatever the language, and the error text takes the speed line's place.
    return finishOverlay(QStringLiteral("Download Error"), error, removeAfterMs);
}

} // namespace console_scripts
