/*
 * Puts the records, flags and correction factors back to their start values, so that a block
 * missing from the next file leaves defaults behind.
 */
#include "import/KvfFileImage.h"

#include "import/ExtParaArea.h"

void KvfFileImage::resetForFileRead() {
    records.clear();
    dataflags = 0;
    capabilities = 0;
    capabilities2 = 0;
    deviceKind = KvfKindUnknown;
    global_corrfac = 1.0;
    salinity = 0.0;
    calibrationdate.clear();
    wavelength_led = DefaultWavelengths;
    profilesLoaded = false;
    cellfactor_class.fill(1.0);
    settingsRead = false;
    resetExtParaDefaults(*this);
}
