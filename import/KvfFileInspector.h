#pragma once
// Tells, before an import, whether a file is a kvf file and which kind of instrument wrote it.
// It accepts exactly the files the reader accepts.

#include <cstdint>
#include <string>

class CKVFFileInspector {
public:
    enum FileType : std::int32_t { None = 0, ProbeOrLabAnalyser = 1, OnlineAnalyser = 2, Handheld = 3 };

    // True for a complete, well-formed kvf file; then the file type is set. Nothing is reported
    // for a file that cannot be read or is malformed; the file type then stays as it was.
    [[nodiscard]] bool inspect(const std::string& path);
    std::int32_t getFileType() const { return m_fileType; }

private:
    std::int32_t m_fileType = None;
};
