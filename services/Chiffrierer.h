#pragma once
// SHA-256 digests of passwords, written as 64 lower-case hexadecimal characters. Texts of
// any length are digested.

#include <string>

class ChiffriererInterface {
public:
    virtual ~ChiffriererInterface() = default;
    // True when the digest of `text` equals `digest` exactly (an upper-case digest never does).
    virtual bool verify(const std::string& text, const std::string& digest) = 0;
    virtual std::string digest(const std::string& text) = 0;
};

class SHA256Chiffrierer : public ChiffriererInterface {
public:
    bool verify(const std::string& text, const std::string& digest) override;
    std::string digest(const std::string& text) override;
};
