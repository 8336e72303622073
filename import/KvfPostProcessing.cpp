/*
 * Completes the records of a read in a fixed order. postProcessRead settles the instrument kind
 * and the pressures first, because computeDepth reads both, and presets the cell factors before
 * computeTotals multiplies by them. spreadEqualTimes and addSubseconds stand apart from that chain
 * and change nothing but datetimes.
 */
#include "import/KvfPostProcessing.h"

#include "calc/SeawaterDepth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

#include "DBCommon/Logger.h"

namespace {

constexpr double TenthOfSecond = 1.0 / 864000.0;  // in days


}  // namespace

void determineDeviceKind(KvfFileImage& image) {
    image.deviceKind = KvfKindProbe;
    // Later tests win: 0x1000 goes before 0x1, and 0x2000 below overrides both.
    if (image.capabilities & 0x1000) image.deviceKind = KvfKindLabAnalyser;
    else if (image.capabilities & 0x1) image.deviceKind = KvfKindOnlineAnalyser;
    if (image.capabilities & 0x2000) {
        image.deviceKind = (image.capabilities & 0x4000) ? KvfKindGowrin : KvfKindWendrik;
        image.dataflags |= 0x1;
    }
    // Bit 0x1 marks pressures as already absolute, so a second call leaves them alone; handhelds
    // got the bit above and skip the conversion. A raw 25 at airpressure 1013 becomes 2.5 + 1.013
    // = 3.513.
    if (!(image.dataflags & 0x1)) {
        for (auto& r : image.records) r.pressure = r.pressure / 10.0 + image.airpressure / 1000.0;
        image.dataflags |= 0x1;
    }
}

bool presetCellFactors(KvfImageSettings& image) {
    const bool given = std::any_of(image.cellfactor_class.begin(), image.cellfactor_class.end(),
                                   [](double f) { return f != 1.0; });
    if (given || (image.capabilities & 0x2000)) return false;
    struct Prefix {
        std::string_view text;
        double factor;
    };
    static constexpr Prefix prefixes[] = {
        {"green", 530000.0}, {"blueg", 1000000.0}, {"diato", 450000.0}, {"crypt", 30000.0}, {"yello", 1.0}};
    for (std::size_t i = 0; i < image.cellfactor_class.size(); ++i) {
        // A name shorter than five letters is taken whole and an empty one stays empty. "Green
        // algae" gives "green" and 530000; a name without a match keeps 1000000.
        std::string start = image.algaename[i].substr(0, 5);
        for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        double factor = 1000000.0;
        for (const auto& p : prefixes) {
            if (start == p.text) factor = p.factor;
        }
        image.cellfactor_class[i] = factor;
    }
    return true;
}

double computeDepth(const KvfFileImage& image, int index) {
    if (!image.hasRecord(index)) return std::numeric_limits<double>::quiet_NaN();
    const double pressure = image.records[static_cast<std::size_t>(index)].pressure;
    if (image.deviceKind == KvfKindWendrik || image.deviceKind == KvfKindGowrin) {
        // Ten metres per bar above 1 bar: 1.5 gives 5 m.
        return (pressure - 1.0) * 10.0;
    }
    return depthFromPressure(image.airpressure, image.salinity, pressure);
}

void computeTotals(KvfFileImage& image) {
    std::vector<std::size_t> classes;
    // The first six classes in use count; later ones add nothing to the totals.
    for (std::size_t c = 0; c < image.useforfit.size() && classes.size() < 6; ++c) {
        if (image.useforfit[c] != 0) classes.push_back(c);
    }
    for (auto& r : image.records) {
        r.conctotal = 0.0;
        r.cellcounttotal = 0.0;
        if (image.deviceKind == KvfKindWendrik) {
            // The Wendrik record already carries its totals in conc[1] and conc[5].
            r.conctotal = r.conc[1];
            r.cellcounttotal = r.conc[5];
        } else if (image.deviceKind == KvfKindGowrin) {
            r.conctotal = r.conc[0] + r.conc[1] + r.conc[2];
            r.cellcounttotal = r.cellcount[0] + r.cellcount[1] + r.cellcount[2];
        } else {
            for (std::size_t c : classes) {
                r.cellcount[c] = r.conc[c] * image.cellfactor_class[c];
                // A class with isys set still gets its own cell count but stays out of both
                // totals.
                if (image.isys[c] == 0) {
                    r.conctotal += r.conc[c];
                    r.cellcounttotal += r.cellcount[c];
                }
            }
        }
    }
}

void spreadEqualTimes(KvfFileImage& image) {
    const int n = image.recordCount();
    int start = 0;
    while (start < n) {
        const double t = image.records[static_cast<std::size_t>(start)].datetime;
        int end = start + 1;
        while (end < n && image.records[static_cast<std::size_t>(end)].datetime == t) ++end;
        // The run's end is found before any time is shifted, so the comparison sees the times as
        // read. Three records at t become t, t + 0.1 s and t + 0.2 s.
        if (end - start >= 2) addSubseconds(image, start, end - start);
        start = end;
    }
}

void addSubseconds(KvfFileImage& image, int first, int count) {
    // Subtracting count, already known not to be negative, avoids the overflow that first + count
    // could have.
    if (first < 0 || count < 0 || first > image.recordCount() - count) {
        ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::addSubseconds", "ungültiger Indexbereich");
        return;
    }
    for (int k = 1; k < count; ++k) {
        image.records[static_cast<std::size_t>(first + k)].datetime += k * TenthOfSecond;
    }
}

void postProcessRead(KvfFileImage& image) {
    determineDeviceKind(image);
    presetCellFactors(image);
    for (int i = 0; i < image.recordCount(); ++i) {
        image.records[static_cast<std::size_t>(i)].depth = computeDepth(image, i);
    }
    computeTotals(image);
}
