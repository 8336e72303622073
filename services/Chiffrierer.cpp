/*
 * Hashes a text with Qt's SHA-256 and verifies one by hashing it again and comparing the
 * hexadecimal strings.
 */
#include "services/Chiffrierer.h"

#include <QByteArray>
#include <QCryptographicHash>

std::string SHA256Chiffrierer::digest(const std::string& text) {
    // The explicit length keeps bytes after an embedded NUL in the digest.
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

bool SHA256Chiffrierer::verify(const std::string& text, const std::string& digest) {
    return this->digest(text) == digest;
}
