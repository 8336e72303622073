#pragma once
// The importer of the handhelds and of Wendrik data files: the kvf importer under its own name.
// A Wendrik file is a kvf file of the handheld family; the reader picks the Wendrik or Gowrin
// rows from the file itself.

#include "import/KVFDeviceImporter.h"

class WDImporter : public CKVFDeviceImporter {
public:
    WDImporter() = default;
    ~WDImporter() override = default;
};
