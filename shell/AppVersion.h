#pragma once
// The program's version texts.

#include <string>

// The "FileVersion" text of the program, four numbers separated by ", ".
std::string programFileVersion();
// The "LegalCopyright" text of the program.
std::string programLegalCopyright();

// The version text shown to the user: the four numbers of a FileVersion text ("2, 1, 0, 5"
// or "2.1.0.5") joined by points, without a trailing part of 0 or 1 beyond the second
// ("2.1.3", "2.1"); "0.0" for a text that is no version.
std::string versionTextFromFileVersion(const std::string& fileVersion);
