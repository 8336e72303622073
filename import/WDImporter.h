#pragma once
// The importer of the handhelds' and Wendrik data files: the kvf file importer under its own name.
// A Wendrik file is a kvf file of the handheld family; the reader picks the Wendrik or Gowrin
// rows from the file itself.

#include "import/KVFImporter.h"

class WDImporter : public CKVFImporter {
public:
    WDImporter() = default;
    ~WDImporter() override = default;
};
