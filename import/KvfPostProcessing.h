#pragma once
// Completing the records after a read: instrument family, absolute pressures, cell factors,
// depth, cell counts and totals, and spreading records that share one time.

#include "import/KvfFileImage.h"

// Sets deviceKind from the capabilities and converts the pressures to bar absolute once.
void determineDeviceKind(KvfFileImage& image);

// Presets the cell factors from the first five letters of the class names when none was given
// (all 1.0) and the instrument is no handheld; returns whether it changed them.
bool presetCellFactors(KvfImageSettings& image);


// Depth in metres of the record (NaN for an index outside the records).
double computeDepth(const KvfFileImage& image, int index);

// Cell counts per class and the totals of every record.
void computeTotals(KvfFileImage& image);

// Shifts the second and later records of each run of equal times by 0.1 s steps.
void spreadEqualTimes(KvfFileImage& image);

// Adds k tenths of a second to record first + k, k = 1 .. count - 1; refuses (and logs) a range
// outside the records.
void addSubseconds(KvfFileImage& image, int first, int count);

// The steps a file read runs after its blocks: device kind and pressures, cell factors, depth of
// every record, cell counts and totals.
void postProcessRead(KvfFileImage& image);
