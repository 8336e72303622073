/*
 * Returns a pointer into the caller's buffer without copying and then advances; a read that is too
 * long throws before the position moves.
 */
#include "import/detail/ByteIo.h"

#include "DBCommon/YXOLiteException.h"

namespace importdetail {

const std::uint8_t* LeReader::take(std::size_t n) {
    if (n > remaining()) {
        YXO_THROW("LeReader::take", "Lesen über das Ende eines geprüften Blocks (" + std::to_string(n) +
                                        " Bytes an Position " + std::to_string(m_pos) + ")");
    }
    const std::uint8_t* p = m_bytes.data() + m_pos;
    m_pos += n;
    return p;
}

}  // namespace importdetail
