#pragma once
// One KMZ export: the KML document with a style and a placemark per point with a position,
// the legend, the icons, written into a new archive beside the target and moved over it only
// when it is complete, so a failed export leaves an old file as it was. An export in which no
// point of a known unit type has a position writes nothing and says so.

#include <string>

class CExportContainerInterface;

namespace kartex {

enum Result : int {
    Ok = 0,
    NoContainer = 1,
    WriteFailed = 2,
    Failed = 3,
    NoPositions = 4,  // no point has a longitude and a latitude: nothing is written
};

// The result, and for any result but Ok a text for the user in `error`. Throws nothing.
int exportKmz(const CExportContainerInterface* container, std::string& error) noexcept;

}  // namespace kartex
