#pragma once
// Big contents (files of megabytes) compared by their size and SHA-256: equal or not, a failure
// prints two short lines, never a diff of the bytes. For tests linked with Qt Core.

#include <QByteArray>
#include <QCryptographicHash>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace testsupport {

struct Digest {
    std::uintmax_t size = 0;
    std::string sha256;  // hex
    bool operator==(const Digest&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Digest& d) {
    return out << d.size << " bytes, SHA-256 " << d.sha256;
}

inline Digest digestOf(const std::string& bytes) {
    const QByteArray hash = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                     QCryptographicHash::Sha256);
    return {bytes.size(), hash.toHex().toStdString()};
}

// The digest of a file's bytes ("missing" as its hash when it cannot be read).
inline Digest fileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {0, "missing"};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::uintmax_t size = 0;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(in.gcount())));
        size += static_cast<std::uintmax_t>(in.gcount());
    }
    return {size, hash.result().toHex().toStdString()};
}

}  // namespace testsupport
