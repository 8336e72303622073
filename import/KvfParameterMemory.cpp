/*
 * Moves the extended parameter area, bytes 2048 to 4095, between the held probe image and the
 * image values. Both directions refuse a short image before they change anything.
 */
#include "import/KvfParameterMemory.h"

#include <algorithm>

#include "import/ExtParaArea.h"

namespace {
constexpr std::size_t kAreaStart = 2048;
constexpr std::size_t kAreaEnd = kAreaStart + 2048;
}  // namespace

bool readExtParaFromImage(KvfImageSettings& image, const KvfParameterMemory& memory) {
    const std::string& bytes = memory.probeParameterImage;
    if (bytes.size() < kAreaEnd) return false;
    std::copy(bytes.begin() + kAreaStart, bytes.begin() + kAreaEnd, image.extParaArea.begin());
    // Defaults replace an invalid area first, because the next call works on extParaArea.
    if (!extParaIsValid(image.extParaArea)) initExtParaArea(image);
    applyExtParaAfterDeviceRead(image);
    return true;
}

bool writeExtParaToImage(KvfImageSettings& image, KvfParameterMemory& memory) {
    std::string& bytes = memory.probeParameterImage;
    if (bytes.size() < kAreaEnd) return false;
    // Has to precede the copy, which takes extParaArea as it then stands.
    storeExtParaForDeviceWrite(image, memory.setInfo);
    std::copy(image.extParaArea.begin(), image.extParaArea.end(), bytes.begin() + kAreaStart);
    return true;
}
