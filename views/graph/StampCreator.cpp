/*
 * Draws each marker polygon once and hands out the cached image afterwards. getStamp compares the
 * painter's device key with that of the previous call and empties the cache on a change, then
 * looks up the marker and draws it only on a miss. Clearing destroys the images, so a pointer from
 * an earlier call is dead after a call that changed the key.
 */
#include "views/graph/StampCreator.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace graph {

std::string CStampCreator::deviceKey(QPainter* p) {
    if (!p || !p->device()) return {};
    return "1:" + std::to_string(p->device()->depth());
}

void CStampCreator::clear() { m_images.clear(); }

bool CStampCreator::getStamp(QPainter* p, ColorRef fill, int size, ColorRef outline, const QImage*& image,
                             int shape) {
    image = nullptr;
    std::string device = deviceKey(p);
    if (device != m_deviceKey) clear();
    m_deviceKey = device;

    std::string key = std::to_string(fill) + ":" + std::to_string(size) + ":" + std::to_string(shape);
    if (auto it = m_images.find(key); it != m_images.end()) {
        image = it->second.get();
        return true;
    }
    if (!p || size <= 0) return false;

    // The extent is rounded up to an even number of at least 2, so e / 2 is an exact middle: size
    // 5 gives e = 6 and a 7 by 7 image.
    const int e = std::max(2, 2 * ((size + 1) / 2));
    const int n = e + 1;
    QPolygon poly;
    switch (shape) {
        case StampTriangleUp:
            poly << QPoint(0, e - 1) << QPoint(e, e - 1) << QPoint(e / 2, 0) << QPoint(0, e - 1);
            break;
        case StampSquare:
            poly << QPoint(0, 0) << QPoint(0, e) << QPoint(e, e) << QPoint(e, 0) << QPoint(0, 0);
            break;
        case StampTriangleDown:
            poly << QPoint(0, 0) << QPoint(e, 0) << QPoint(e / 2, e - 1) << QPoint(0, 0);
            break;
        default:
            poly << QPoint(e / 2, 0) << QPoint(0, e / 2) << QPoint(e / 2, e) << QPoint(e, e / 2) << QPoint(e / 2, 0);
            break;
    }

    auto img = std::make_unique<QImage>(n, n, QImage::Format_ARGB32_Premultiplied);
    img->fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is handed out.
        QPainter ip(img.get());
        QPen pen(toQColor(outline), 1);
        ip.setPen(pen);
        ip.setBrush(toQColor(fill));
        ip.drawPolygon(poly);
        ip.setBrush(Qt::NoBrush);
        ip.drawPolyline(poly);
    }
    image = img.get();
    m_images[key] = std::move(img);
    return true;
}

}  // namespace graph
