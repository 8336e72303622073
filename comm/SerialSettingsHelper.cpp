/*
 * Turns a DCB into one line of text under a key of the parameter pool and lays such a text over a
 * DCB again. writeDcb stores what settingsText builds; readDcb looks up each field with readValue,
 * which searches the text for the quoted key instead of parsing it as a whole. Entries may
 * therefore be missing or stand in another order, and a field without a usable entry keeps the
 * value the caller put in. Callers should fill the DCB before readDcb.
 */
#include "comm/SerialSettingsHelper.h"

#include <cerrno>
#include <cstdlib>

#include "DBCommon/Variant.h"
#include "services/ZynParameterPool.h"

std::string CSerialSettingsHelper::settingsText(const DCB& d) {
    auto u = [](unsigned v) { return std::to_string(v); };
    // Characters go through unsigned char, so a byte 0xFF is written as 255 and not as -1, which
    // readValue would refuse.
    auto c = [](char v) { return std::to_string(static_cast<unsigned char>(v)); };
    const std::pair<const char*, std::string> entries[] = {
        {"BaudRate", u(d.BaudRate)},       {"fBinary", u(d.fBinary)},
        {"fParity", u(d.fParity)},         {"fOutxCtsFlow", u(d.fOutxCtsFlow)},
        {"fOutxDsrFlow", u(d.fOutxDsrFlow)}, {"fDtrControl", u(d.fDtrControl)},
        {"fDsrSensitivity", u(d.fDsrSensitivity)}, {"fTXContinueOnXoff", u(d.fTXContinueOnXoff)},
        {"fOutX", u(d.fOutX)},             {"fInX", u(d.fInX)},
        {"fErrorChar", u(d.fErrorChar)},   {"fNull", u(d.fNull)},
        {"fRtsControl", u(d.fRtsControl)}, {"fAbortOnError", u(d.fAbortOnError)},
        {"XonLim", u(d.XonLim)},           {"XoffLim", u(d.XoffLim)},
        {"ByteSize", u(d.ByteSize)},       {"Parity", u(d.Parity)},
        {"StopBits", u(d.StopBits)},       {"XonChar", c(d.XonChar)},
        {"XoffChar", c(d.XoffChar)},       {"ErrorChar", c(d.ErrorChar)},
        {"EofChar", c(d.EofChar)},         {"EvtChar", c(d.EvtChar)},
    };
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries) {
        if (!first) text += ", ";
        first = false;
        text += "\"" + std::string(key) + "\":" + value;
    }
    return text + "}";
}

bool CSerialSettingsHelper::writeDcb(const DCB& dcb) {
    if (!m_pool) return false;
    // The pool must hold the new text before save is called; the result is that of save.
    m_pool->setParam(m_key, Variant(settingsText(dcb)));
    return m_pool->save();
}

bool CSerialSettingsHelper::readValue(const std::string& text, const std::string& key, unsigned& value) {
    // The quotes belong to the search: "Parity" is not found inside "fParity".
    auto pos = text.find("\"" + key + "\"");
    if (pos == std::string::npos) return false;
    pos += key.size() + 2;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                                 text[pos] == '\r' || text[pos] == '\v' || text[pos] == '\f'))
        ++pos;
    // strtoull would accept a sign and turn -1 into a huge number, so a digit is required first.
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    // strtoull sets errno only on overflow, so an old ERANGE has to be cleared. 4294967295 is the
    // largest number accepted; on failure `value` is not touched.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str() + pos, nullptr, 10);
    if (errno == ERANGE || v > 0xFFFFFFFFull) return false;
    value = static_cast<unsigned>(v);
    return true;
}

bool CSerialSettingsHelper::readDcb(DCB& dcb) {
    if (!m_pool) return false;
    std::string text = m_pool->getParam(m_key).getAsString("null");
    bool found = false;
    unsigned v = 0;
    // `found` is set by the first entry that can be read, so one usable field is enough for a true
    // result.
    auto take = [&](const char* key) {
        if (!readValue(text, key, v)) return false;
        found = true;
        return true;
    };
    if (take("BaudRate")) dcb.BaudRate = v;
    // Numbers are cut to the width of the field: 3 gives 1 in a one-bit flag, and 5 gives 1 in the
    // two-bit fDtrControl.
    if (take("fBinary")) dcb.fBinary = v & 1;
    if (take("fParity")) dcb.fParity = v & 1;
    if (take("fOutxCtsFlow")) dcb.fOutxCtsFlow = v & 1;
    if (take("fOutxDsrFlow")) dcb.fOutxDsrFlow = v & 1;
    if (take("fDtrControl")) dcb.fDtrControl = v & 3;
    if (take("fDsrSensitivity")) dcb.fDsrSensitivity = v & 1;
    if (take("fTXContinueOnXoff")) dcb.fTXContinueOnXoff = v & 1;
    if (take("fOutX")) dcb.fOutX = v & 1;
    if (take("fInX")) dcb.fInX = v & 1;
    if (take("fErrorChar")) dcb.fErrorChar = v & 1;
    if (take("fNull")) dcb.fNull = v & 1;
    if (take("fRtsControl")) dcb.fRtsControl = v & 3;
    if (take("fAbortOnError")) dcb.fAbortOnError = v & 1;
    // Cut to a byte without a check of its meaning: a ByteSize of 9 gets through here and is
    // refused by setCommState.
    if (take("ByteSize")) dcb.ByteSize = static_cast<std::uint8_t>(v & 0xFF);
    if (take("Parity")) dcb.Parity = static_cast<std::uint8_t>(v & 0xFF);
    if (take("StopBits")) dcb.StopBits = static_cast<std::uint8_t>(v & 0xFF);
    // The Xon and Xoff limits and the special characters are not taken from the text: they stay as
    // the caller had them.
    return found;
}
