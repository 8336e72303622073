/*
 * Supplies the program's two version texts from build-time macros and shortens a four-number file
 * version for display.
 */
#include "shell/AppVersion.h"

#include <cstdio>

std::string programFileVersion() { return QELPP_FILE_VERSION; }

std::string programLegalCopyright() { return QELPP_LEGAL_COPYRIGHT; }

std::string versionTextFromFileVersion(const std::string& fileVersion) {
    int v[4] = {0, 0, 0, 0};
    // A blank in a pattern takes any run of white space, also none.
    if (std::sscanf(fileVersion.c_str(), "%d, %d, %d, %d", &v[0], &v[1], &v[2], &v[3]) != 4 &&
        std::sscanf(fileVersion.c_str(), "%d. %d. %d. %d", &v[0], &v[1], &v[2], &v[3]) != 4) {
        v[0] = v[1] = v[2] = v[3] = 0;
    }
    // The last number is tested first: 2, 1, 0, 5 keeps four parts, while 2, 1, 3, 1 gives 2.1.3.
    int parts = v[3] > 1 ? 4 : v[2] > 1 ? 3 : 2;
    std::string text;
    for (int i = 0; i < parts; ++i) {
        if (i) text += '.';
        text += std::to_string(v[i]);
    }
    return text;
}
