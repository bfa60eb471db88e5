/*
 * Draws the named device pictures into images of a requested size. Three console variants come
 * from one SVG template filled with an online or offline palette, plus a fixed empty-shelf
 * picture. image() caches the results by name and pixel size. DevicePicture paints the cached
 * image at the widget's device pixel ratio, clipped to a rounded rectangle. It calls its tap
 * callback on a left press followed by a release inside the widget.
 */
#include "device/DeviceArt.h"

#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {

// A monitor wired to a KVM box, in two colour sets.
QByteArray consoleSvg(bool online) {
    // The eight colours fill %1 to %8 in this order. The frame colour also tints the text lines,
    // the stand colour fills both stand shapes and the port colour fills all three ports.
    const char* frame = online ? "#36A6B3" : "#BFBFBF";
    const char* screenTop = online ? "#5FD3E4" : "#E3E3E3";
    const char* screenBottom = online ? "#36A6B3" : "#CFCFCF";
    const char* stand = online ? "#9FCFD4" : "#D0D0D0";
    const char* box = online ? "#2F3E46" : "#9A9A9A";
    const char* led = online ? "#5FE3B0" : "#C8C8C8";
    const char* port = online ? "#52636B" : "#B5B5B5";
    const char* cable = online ? "#36A6B3" : "#C4C4C4";
    return QStringLiteral(
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="140" height="76" viewBox="0 0 140 76">
  <defs>
    <linearGradient id="screen" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="%2"/>
      <stop offset="1" stop-color="%3"/>
    </linearGradient>
  </defs>
  <path d="M80 55 C 88 66, 92 56, 98 50" fill="none" stroke="%8" stroke-width="2" stroke-linecap="round" stroke-dasharray="3 3"/>
  <rect x="8" y="4" width="76" height="51" rx="5" fill="#FFFFFF" stroke="%1" stroke-width="2"/>
  <rect x="13" y="9" width="66" height="38" rx="2" fill="url(#screen)"/>
  <rect x="19" y="14" width="32" height="22" rx="2" fill="#FFFFFF" fill-opacity="0.88"/>
  <rect x="23" y="19" width="18" height="2.5" rx="1.25" fill="%1" fill-opacity="0.7"/>
  <rect x="23" y="24.5" width="24" height="2.5" rx="1.25" fill="%1" fill-opacity="0.4"/>
  <rect x="23" y="30" width="14" height="2.5" rx="1.25" fill="%1" fill-opacity="0.4"/>
  <rect x="55" y="22" width="18" height="19" rx="2" fill="#FFFFFF" fill-opacity="0.35"/>
  <path d="M40 55 L52 55 L54 64 L38 64 Z" fill="%4"/>
  <rect x="31" y="63" width="30" height="4" rx="2" fill="%4"/>
  <rect x="96" y="36" width="40" height="26" rx="5" fill="%5"/>
  <circle cx="104" cy="49" r="2.6" fill="%6"/>
  <rect x="111" y="45" width="5" height="8" rx="1" fill="%7"/>
  <rect x="119" y="45" width="5" height="8" rx="1" fill="%7"/>
  <rect x="127" y="45" width="5" height="8" rx="1" fill="%7"/>
</svg>)svg")
        .arg(QLatin1String(frame), QLatin1String(screenTop), QLatin1String(screenBottom),
             QLatin1String(stand), QLatin1String(box), QLatin1String(led), QLatin1String(port),
             QLatin1String(cable))
        .toUtf8();
}

// An empty shelf: a KVM box with a plus badge on a soft disc.
const char kEmptySvg[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">
  <circle cx="80" cy="84" r="66" fill="#E4F2F1"/>
  <ellipse cx="80" cy="124" rx="44" ry="5" fill="#36A6B3" fill-opacity="0.12"/>
  <rect x="36" y="72" width="88" height="44" rx="9" fill="#FFFFFF" stroke="#BFDCDF" stroke-width="2"/>
  <circle cx="52" cy="94" r="4" fill="#BFDCDF"/>
  <rect x="66" y="88" width="8" height="12" rx="1.5" fill="#D6E9EB"/>
  <rect x="80" y="88" width="8" height="12" rx="1.5" fill="#D6E9EB"/>
  <rect x="94" y="88" width="8" height="12" rx="1.5" fill="#D6E9EB"/>
  <rect x="108" y="88" width="8" height="12" rx="1.5" fill="#D6E9EB"/>
  <circle cx="116" cy="60" r="17" fill="#36A6B3"/>
  <rect x="114.5" y="51" width="3" height="18" rx="1.5" fill="#FFFFFF"/>
  <rect x="107" y="58.5" width="18" height="3" rx="1.5" fill="#FFFFFF"/>
</svg>)svg";

// A template that does not parse draws nothing.
void drawSvg(QPainter& p, const QByteArray& svg, const QRectF& box) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return;
    const QSizeF design = renderer.defaultSize();
    // Scales uniformly by the tighter ratio and centres the result, keeping the aspect ratio. For
    // example, the 140x76 console in a 280x100 box scales by about 1.32 to about 184x100, with
    // equal margins left and right.
    const qreal scale = qMin(box.width() / design.width(), box.height() / design.height());
    const QSizeF s = design * scale;
    renderer.render(&p, QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s));
}

// The console picture: a soft ground and the drawing centred on it.
QImage consolePicture(QSize size, bool online, bool hover) {
    // Filled transparent first, because a new QImage's pixels are uninitialised.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    QLinearGradient ground(r.topLeft(), r.bottomRight());
    ground.setColorAt(0, online ? QColor(0xEC, 0xF7, 0xF6) : QColor(0xF7, 0xF7, 0xF7));
    ground.setColorAt(1, online ? QColor(0xD3, 0xEC, 0xEA) : QColor(0xEC, 0xEC, 0xEC));
    p.fillRect(r, ground);
    // Faint rings give the ground some depth.
    p.setPen(QPen(online ? QColor(0x36, 0xA6, 0xB3, 22) : QColor(0, 0, 0, 10), 1));
    // Three rings of radius 0.55, 1.1 and 1.65 times the height, centred on the top edge 0.3
    // heights in from the right; the image edges clip them.
    for (int i = 1; i <= 3; ++i) {
        const qreal rad = r.height() * 0.55 * i;
        p.drawEllipse(QPointF(r.right() - r.height() * 0.3, r.top()), rad, rad);
    }
    // The drawing gets 84% of the height, centred vertically with 8% above and below.
    const qreal h = r.height() * 0.84;
    drawSvg(p, consoleSvg(online), QRectF(0, (r.height() - h) / 2, r.width(), h));
    // Hover lays a translucent dark colour over the whole picture, drawing included.
    if (hover)
        p.fillRect(r, QColor(0x10, 0x2A, 0x30, 140));
    return img;
}

} // namespace

QImage DeviceArt::image(const QString& name, QSize size) {
    // An empty size returns a null image at once, without touching the cache.
    if (size.isEmpty())
        return {};
    // Cards repaint often at a handful of sizes: keep what was drawn.
    static QHash<QString, QImage> cache;
    // A 280x150 request keys as the name plus "|280x150", so each size, and so each pixel ratio,
    // is its own entry.
    const QString key = name + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Holds at most 65 entries; past 64 it is emptied entirely, not trimmed.
    if (cache.size() > 64)
        cache.clear();
    QImage img = draw(name, size);
    // Unknown names draw a null image, which is not cached, so they reach draw on every call.
    if (!img.isNull())
        cache.insert(key, img);
    return img;
}

QImage DeviceArt::draw(const QString& name, QSize size) {
    // Names must match exactly; any other name gives a null image.
    if (name == QLatin1String(picOnline))
        return consolePicture(size, true, false);
    if (name == QLatin1String(picOnlineHover))
        return consolePicture(size, true, true);
    if (name == QLatin1String(picOffline))
        return consolePicture(size, false, false);
    if (name == QLatin1String(homeEmpty)) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawSvg(p, QByteArray(kEmptySvg), QRectF(QPointF(0, 0), QSizeF(size)));
        return img;
    }
    return {};
}

DevicePicture::DevicePicture(QString asset, qreal radius, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent), _asset(std::move(asset)), _radius(radius), _onTap(std::move(onTap)) {
    // Not opaque: the rounded clip leaves the corners unpainted, so what lies behind must show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DevicePicture::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // Asks for physical pixels: a 200x100 widget at ratio 2 requests 400x200. Setting the ratio
    // afterwards makes the image draw at 200x100 logical size.
    QImage img = DeviceArt::image(_asset, (QSizeF(size()) * dpr).toSize());
    if (img.isNull())
        return;
    img.setDevicePixelRatio(dpr);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), _radius, _radius);
    p.setClipPath(clip);
    p.drawImage(QPointF(0, 0), img);
}

void DevicePicture::mousePressEvent(QMouseEvent* e) {
    // Presses are taken only when a tap callback exists; otherwise the base QWidget handler gets
    // them.
    if (_onTap && e->button() == Qt::LeftButton) {
        _pressed = true;
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void DevicePicture::mouseReleaseEvent(QMouseEvent* e) {
    if (_onTap && e->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        e->accept();
        // A release outside the widget ends the press without a tap; _pressed is cleared either
        // way.
        if (rect().contains(e->position().toPoint()))
            _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}
