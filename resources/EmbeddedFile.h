#pragma once
// Files compiled into the program at build time (resources/EmbedFiles.cmake): the file's name, its
// bytes (with a zero byte behind them) and its size. A table ends with a null name.

#include <cstddef>
#include <string_view>

struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;

    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};
