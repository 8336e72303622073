#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

namespace {
std::string lastError() {
    const char* text = dlerror();
    return text ? text : "";
}
}  // namespace

SharedLibrary::SharedLibrary(const std::string& path) {
    // Kept mapped after the close: what the library and its own dependencies (the font
    // cache of the drawing library) keep in their statics stays theirs, instead of turning
    // into memory nothing points to once the code is unmapped.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_handle) m_error = lastError();
}

SharedLibrary::~SharedLibrary() {
    if (m_handle) dlclose(m_handle);
}

void* SharedLibrary::symbol(const std::string& name) const {
    if (!m_handle) return nullptr;
    dlerror();
    void* address = dlsym(m_handle, name.c_str());
    if (!address) m_error = lastError();
    return address;
}

}  // namespace platform
