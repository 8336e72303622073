/*
 * Fetches an instrument's memory block by block and picks the date and name of a parameter set out
 * of it. getNextCommand and processAnswer alternate on one state: the block information gives the
 * start address, then reads of 54 bytes are appended to m_bytes until the first entry is complete.
 * A return of false means both success and failure, so the caller looks at the date and name
 * afterwards. A finished object does not start over.
 */
#include "devices/probe/InfoExtParams.h"

#include <span>

#include "comm/Base64.h"
#include "devices/kit/InstrumentCommands.h"
#include "import/ParameterSetInfo.h"

namespace {

// The extended parameter area lies this far behind the address of the block information;
// its first entry begins at byte 16 of the area.
constexpr unsigned kAreaOffset = 0x800;
constexpr std::size_t kFirstEntry = 16;
constexpr std::uint16_t kKeyParameterSetInfo = 10;

// Low byte first: 0x0A, 0x00 reads as 10. The caller makes sure that at + 1 lies within the bytes.
std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::string InfoExtParams::getNextCommand() {
    // Handing out a command also moves the state on, so a second call before the answer returns
    // "".
    switch (m_state) {
        case Start:
            m_bytes.clear();
            m_blocks = 0;
            m_date = 0.0;
            m_name.clear();
            m_state = InfoRequested;
            return instrcmd::blockInfo().line;
        case NextBlock:
            m_state = BlockRequested;
            return instrcmd::readMemory(m_address, kBlockBytes).line;
        default:
            return {};
    }
}

bool InfoExtParams::processAnswer(const std::string& answer) {
    switch (m_state) {
        case Start:
            return true;
        case InfoRequested: {
            const auto info = instrcmd::blockInfoAnswer(answer);
            if (!info) return false;
            m_address = info->first + kAreaOffset;
            m_state = NextBlock;
            return true;
        }
        case BlockRequested: {
            // The bare end line of a block read that was already taken.
            if (answer == instrcmd::anyAnswer(instrcmd::readMemory(0, 0)).answerPrefix) return true;
            if (!instrcmd::memoryAnswerNumber(answer)) return false;
            // The Base64 data begins at character 9. A shorter answer adds no bytes but still
            // counts as a block in examineEntry, which keeps the number of reads bounded.
            if (answer.size() > 9) {
                CBase64 decoder;
                std::uint8_t block[kBlockBytes];
                decoder.initDecode(block, static_cast<int>(kBlockBytes));
                (void)decoder.decode(answer.c_str() + 9);
                m_bytes.insert(m_bytes.end(), block, block + decoder.getDecodedSize());
            }
            return examineEntry();
        }
        default:
            return false;
    }
}

bool InfoExtParams::examineEntry() {
    // Key and length are readable only from 20 bytes on: wait for the next block.
    if (m_bytes.size() >= kFirstEntry + 4) {
        // Only the first entry is looked at; another key there ends the exchange with date 0 and
        // an empty name.
        if (u16At(m_bytes, kFirstEntry + 2) != kKeyParameterSetInfo) {
            m_state = Finished;
            return false;
        }
        const std::size_t length = u16At(m_bytes, kFirstEntry);
        // The length is counted from the start of the entry. A length of 100 needs 116 bytes in
        // all, which are there after the third block (162).
        if (m_bytes.size() - kFirstEntry >= length) {
            std::span<const std::uint8_t> entry(m_bytes.data() + kFirstEntry, m_bytes.size() - kFirstEntry);
            if (std::optional<PSetInfo> info = parseExtParamsBlock(entry)) {
                m_date = info->getDate();
                m_name = info->getName();
            }
            m_state = Finished;
            return false;
        }
    }
    // Ends the reading when the length field asks for more than the area holds: 38 blocks make
    // 2052 bytes.
    if (++m_blocks >= kMaxBlocks) {
        m_state = Finished;
        return false;
    }
    m_address += kBlockBytes;
    m_state = NextBlock;
    return true;
}
