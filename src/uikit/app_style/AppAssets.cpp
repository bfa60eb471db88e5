/*
 * Supplies the built-in vector artwork by asset name and draws it onto a painter. vectorSource
 * maps a name to SVG bytes, and paint renders those bytes over a target rectangle.
 */
#include "uikit/app_style/AppAssets.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {
// A quiet wash of the brand colours for the signed-out pages.
constexpr char kBackgroundSvg[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="600" viewBox="0 0 400 600">
  <defs>
    <linearGradient id="wash" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#E4F2F1"/>
      <stop offset="0.5" stop-color="#F6FBFB"/>
      <stop offset="1" stop-color="#FFFFFF"/>
    </linearGradient>
  </defs>
  <rect width="400" height="600" fill="url(#wash)"/>
  <circle cx="370" cy="30" r="130" fill="#36A6B3" fill-opacity="0.07"/>
  <circle cx="20" cy="580" r="170" fill="#4ECCE0" fill-opacity="0.06"/>
</svg>)svg";
} // namespace

QByteArray AppAssets::vectorSource(const QString& name) {
    // The logo comes from the Qt resource; if the file cannot be opened the source is empty, so
    // paint() then reports false.
    if (name == QLatin1String(logo)) {
        // The same file is installed as the desktop icon.
        QFile file(QStringLiteral(":/tessaro/uikit/logo.svg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The background is served from the embedded SVG text, whatever extension its asset name
    // carries.
    if (name == QLatin1String(backgroundPc))
        return QByteArray(kBackgroundSvg);
    return {};
}

bool AppAssets::paint(QPainter& painter, const QString& name, const QRectF& target) {
    const QByteArray src = vectorSource(name);
    // Unknown names, unreadable resources and empty rectangles draw nothing.
    if (src.isEmpty() || target.isEmpty())
        return false;
    QSvgRenderer renderer(src);
    if (!renderer.isValid())
        return false;
    // save/restore keeps the antialiasing hint from leaking into the caller's later painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target); // stretched, aspect ratio not kept
    painter.restore();
    return true;
}
