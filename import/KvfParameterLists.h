#pragma once
// The parameter lists of an import: the values an instrument's parameter set holds, as
// (catalogue name, value) pairs in a fixed order. Built from the image's header, settings and
// classes, from the Hadrell's two-detector block, or from the parameter memory read through the
// unit's layout; the handhelds have lists of their own.
//
// Some builders change image values on the way, as the instruments' parameter sets imply: the
// wavelength of LED 0 (0 becomes 700), class names and wavelengths read from the memory, bits
// of `capabilities` and `dataflags`, the values of the extended parameter area.

#include "DBCommon/Variant.h"
#include "import/KvfFileImage.h"
#include "import/KvfParameterMemory.h"

// Kavrelscope (also Mendalor and Yxolind without a memory image).
void buildHeaderParameterList(const KvfImageSettings& image, NamedValueList& list);
void buildSettingsParameterList(const KvfImageSettings& image, NamedValueList& list);
void buildClassParameterList(KvfImageSettings& image, NamedValueList& list);

// Hadrell: the list from the memory image when one is held, else the two-detector list.
void buildHadrellParameterList(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list);

// The list read from the probe memory image through its layout. A name that the layout and
// the list's own values both give appears once, at its first place, with the later value.
void buildParameterListFromMemory(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list);

// Handhelds: the list from the handheld memory image when one is held, else the built-in one.
void buildHandheldParameterList(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list);
void buildHandheldHeaderList(const KvfImageSettings& image, NamedValueList& list);
void buildHandheldLedList(const KvfImageSettings& image, NamedValueList& list);
void buildHandheldClassList(const KvfImageSettings& image, NamedValueList& list);
void buildHandheldParameterListFromMemory(const KvfImageSettings& image, const KvfParameterMemory& memory,
                                          NamedValueList& list);

// The builders by family: the memory list when an image is held, else the built-in lists (the
// header, settings and class lists) or, for the memory-only analysers, nothing.
void buildParameterList(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list);
void buildParameterListTwoDetector(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list);
void buildParameterListMemoryOnly(KvfImageSettings& image, const KvfParameterMemory& memory, NamedValueList& list);

// The parameter list of the image's family (deviceKind and capabilities2).
NamedValueList buildFamilyParameterList(KvfImageSettings& image, const KvfParameterMemory& memory);
