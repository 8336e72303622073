#pragma once
// What the build's generator tools share: bytes written as a C++ character array, and a file
// replaced only when its content changes (so that an unchanged input compiles nothing again).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gentools {

// A C++ source (headed by `comment`) that defines resources::detail::<array> holding `bytes`
// and resources::detail::<size> = their count.
inline std::string charArraySource(std::string_view comment, std::string_view array, std::string_view size,
                                   std::string_view bytes) {
    std::ostringstream out;
    out << comment << "\n#include <cstddef>\n\nnamespace resources::detail {\n\n"
        << "extern const char " << array << "[];\nextern const std::size_t " << size << ";\n\n"
        << "const char " << array << "[] =\n";
    std::string lit = "\"";
    auto flush = [&] {
        out << lit << "\"\n";
        lit = "\"";
    };
    static const char* const kOct = "01234567";
    for (unsigned char ch : bytes) {
        if (ch == '\n') {
            lit += "\\n";
            flush();
        } else if (ch == '"' || ch == '\\') {
            lit += '\\';
            lit += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7f || ch == '?') {
            lit += '\\';
            lit += kOct[(ch >> 6) & 7];
            lit += kOct[(ch >> 3) & 7];
            lit += kOct[ch & 7];
        } else {
            lit += static_cast<char>(ch);
        }
        if (lit.size() > 4000) flush();
    }
    if (lit.size() > 1) flush();
    out << ";\n\nconst std::size_t " << size << " = sizeof(" << array << ") - 1;\n\n}  // namespace resources::detail\n";
    return out.str();
}

inline void writeIfChanged(const std::filesystem::path& path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == content) return;
        }
    }
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error(tmp.string() + ": cannot be written");
    }
    std::filesystem::rename(tmp, path);
}

}  // namespace gentools
