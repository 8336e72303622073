#pragma once
// A shared library loaded at run time and its exports resolved by name, in place of the
// Windows library loading.

#include <string>

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Loads the library at `path` (an absolute path, so no search order applies).
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // The address of the export `name`; null when the library or the export is missing.
    void* symbol(const std::string& name) const;
    // The loader's text of the last failure (empty when there was none).
    const std::string& error() const { return m_error; }

private:
    void* m_handle = nullptr;
    mutable std::string m_error;
};

}  // namespace platform
