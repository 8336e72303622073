#pragma once
// The program directory and the user data directory of the process, and the resolution
// of a user file that may still lie beside the program. Directory texts end with "/".

#include <string>

void setProgramDir(const std::string& dir);
void setUserDataDir(const std::string& dir);
std::string getProgramDir();
// The user data directory, or the program directory while none is set.
std::string getUserDataDir();

// Makes sure `path` (the user data directory followed by a relative name) exists when a
// first copy of it lies in the program directory: the copy is moved over (renamed, or copied
// and verified before the source is deleted). Returns `path` unchanged; never fails.
std::string resolveUserFile(const std::string& path);

// "Qel++" with the instance id appended: the name of the instance's folders.
std::string instanceFolderName(const std::string& instanceId);
// The directory of the running executable, with a trailing "/"; empty when unknown.
std::string executableDir();
// The user data directory of an instance: the "datadir" key of
// $XDG_CONFIG_HOME/<folder>/Qel++.conf when present, else $XDG_DATA_HOME/<folder>
// (default ~/.local/share/<folder>). The directory is created; "" when that fails.
std::string locateUserDataDir(const std::string& instanceId);

// Forgets both directories (tests).
void resetApplicationDirs();
