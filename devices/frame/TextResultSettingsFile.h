#pragma once
// The daily text results of a device control in its settings file: "textresultpath",
// "textresultview" and "textresultmaxage".

#include "comm/SerCheck.h"
#include "services/ZynDeviceSetting.h"

// The settings found in the file (defaults for the keys it lacks).
inline TextResultSettings readTextResultSettings(ZynDeviceSetting& file) {
    TextResultSettings s;
    if (!file.isFileLoaded()) return s;
    if (file.hasSingleParameter("textresultpath")) s.path = file.getSingleParameter("textresultpath").getAsString("");
    if (file.hasSingleParameter("textresultview")) s.view = file.getSingleParameter("textresultview").getAsString("");
    if (file.hasSingleParameter("textresultmaxage")) s.maxAge = file.getSingleParameter("textresultmaxage").getAsInt(0);
    return s;
}

// Writes and saves them; the result of saving.
inline bool writeTextResultSettings(ZynDeviceSetting& file, const TextResultSettings& settings) {
    file.setSingleParameter("textresultpath", Variant(settings.path));
    file.setSingleParameter("textresultview", Variant(settings.view));
    file.setSingleParameter("textresultmaxage", Variant(settings.maxAge));
    return file.save();
}
