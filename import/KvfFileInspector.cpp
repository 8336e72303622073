/*
 * Classifies a file by its capabilities block, found with the same block walk that rejects a
 * malformed file.
 */
#include "import/KvfFileInspector.h"

#include "import/KvfLayout.h"
#include "import/KvfReader.h"
#include "import/detail/ByteIo.h"

bool CKVFFileInspector::inspect(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!loadFileBytes(path, bytes).ok()) return false;
    std::int32_t capabilities = 0;
    const std::string fault = walkKvfBlocks(bytes, path, [&](const KvfBlock& block) {
        if (block.tag == kvf::TagCapabilities) capabilities = importdetail::loadI32(block.body.data());
    });
    if (!fault.empty()) return false;
    // The handheld bit is tested first: capabilities 0x2001 is a handheld although bit 0x1 is set.
    if (capabilities & 0x2000) m_fileType = Handheld;
    else if (capabilities & 0x1) m_fileType = OnlineAnalyser;
    else m_fileType = ProbeOrLabAnalyser;
    return true;
}
