/*
 * Joins text around an unpadded number: "isys" and 0 give "isys0".
 */
#include "calc/ResultRow.h"

std::string indexedName(const char* prefix, int number, const char* suffix) {
    return std::string(prefix) + std::to_string(number) + suffix;
}
