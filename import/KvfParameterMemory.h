#pragma once
// What an import keeps of an instrument's parameter memory between reading and writing it:
// the layouts, the memory images, the parameter dump and the transfer settings.
//
// The layouts are held as their text ("PARAMCONFIG" of the unit, MfcParamSchemaLoader); an
// empty text means none. The images are the bytes the block transfer moved.

#include <cstdint>
#include <string>

#include "import/KvfFileImage.h"
#include "import/ParameterSetInfo.h"

struct KvfParameterMemory {
    std::int32_t parameterCount = 0;  // instrument parameter 1: the memory size in 16-bit words
    std::string probeSchema;          // layout of the probes and analysers
    std::string probeParameterImage;
    std::string handheldSchema;       // layout of the handhelds
    std::string handheldParameterImage;
    std::string paraDumpText;         // the image as a parameter dump
    std::int32_t paraDumpFormat = -1;  // format of the dump, -1 none found
    std::int32_t transferType = 1;     // 1 current parameters, 2 factory defaults
    std::int32_t transferMode = 0;     // 1 while a parameter write runs
    PSetInfo setInfo;                  // the set being written to the instrument

    bool holdsProbeImage() const { return !probeSchema.empty() && !probeParameterImage.empty(); }
    bool holdsHandheldImage() const { return !handheldSchema.empty() && !handheldParameterImage.empty(); }
    // The bytes a reader of the probe image may use: every word up to the parameter count.
    unsigned probeDataSize() const {
        return parameterCount > 0 ? 2u * static_cast<unsigned>(parameterCount) + 2u : 0u;
    }
};

// The extended parameter area of the probe image (bytes 2048 to 4095) into the image values:
// an invalid area gives the defaults; false for an image shorter than 4096 bytes.
bool readExtParaFromImage(KvfImageSettings& image, const KvfParameterMemory& memory);
// The image values and the set information into the area and the area into the probe image;
// false for an image shorter than 4096 bytes.
bool writeExtParaToImage(KvfImageSettings& image, KvfParameterMemory& memory);
