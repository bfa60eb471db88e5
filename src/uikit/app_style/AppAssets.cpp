#include "AppAssets.h"

#include <QFile>
#include <QHash>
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
    if (name == QLatin1String(logo)) {
        // The same file is installed as the desktop icon.
        QFile file(QStringLiteral(":/tessaro/uikit/logo.svg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    if (name == QLatin1String(backgroundPc))
        return QByteArray(kBackgroundSvg);
    return {};
}

QImage AppAssets::image(const QString& name, const QSize& size) {
    // One image per asset, at the size last asked for: a page paints it
    // unscaled, and a resize renders it again.
    static QHash<QString, QImage> cache;
    if (size.isEmpty())
        return {};
    if (auto it = cache.constFind(name); it != cache.constEnd() && it->size() == size)
        return *it;
    const QByteArray src = vectorSource(name);
    if (src.isEmpty())
        return {};
    QSvgRenderer renderer(src);
    if (!renderer.isValid())
        return {};
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), size)); // stretched, aspect ratio not kept
    p.end();
    cache.insert(name, img);
    return img;
}
