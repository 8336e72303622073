#pragma once
// Marker images of the graph's points, made once per fill colour, size and shape.
//
// A marker is one image with transparency: the polygon in its fill colour with its outline,
// clear elsewhere, so drawing it leaves the background around the polygon unchanged. The
// cache is dropped when the format of the painted device changes.

#include <QImage>
#include <map>
#include <memory>
#include <string>

#include "views/graph/GraphTypes.h"

class QPainter;

namespace graph {

enum StampShape : int { StampDiamond = 0, StampTriangleUp = 1, StampSquare = 2, StampTriangleDown = 3 };

class CStampCreator {
public:
    virtual ~CStampCreator() = default;

    // The marker, owned by the creator and valid until the cache is cleared; false and null
    // without a painter or for a size below 1. The outline colour of the first request of a
    // fill colour, size and shape stays with the cached marker.
    bool getStamp(QPainter* p, ColorRef fill, int size, ColorRef outline, const QImage*& image, int shape);
    void clear();
    std::size_t cacheSize() const { return m_images.size(); }

    static std::string deviceKey(QPainter* p);

private:
    std::map<std::string, std::unique_ptr<QImage>> m_images;
    std::string m_deviceKey;
};

}  // namespace graph
