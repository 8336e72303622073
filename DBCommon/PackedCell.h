#pragma once
// A table cell in 8 bytes: a Variant packed into the NaN space of a double.
//
// A double is kept as its bits; null, int, bool, char and text live in negative quiet NaNs
// with a tag in the upper 16 bits (a text as the pointer to the Variant's shared text). A
// double whose bits fall into the tags is kept as the plain negative NaN.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "DBCommon/Variant.h"

class PackedCell {
public:
    PackedCell() noexcept = default;
    PackedCell(const PackedCell& o) noexcept : m_bits(o.m_bits) { retain(); }
    PackedCell(PackedCell&& o) noexcept : m_bits(o.m_bits) { o.m_bits = kNull; }
    explicit PackedCell(const Variant& v) noexcept : m_bits(pack(v)) { retain(); }
    explicit PackedCell(Variant&& v) noexcept : m_bits(pack(v)) { v.m_type = Variant::Null; }
    ~PackedCell() { release(); }

    PackedCell& operator=(const PackedCell& o) noexcept {
        if (this != &o) {
            o.retain();
            release();
            m_bits = o.m_bits;
        }
        return *this;
    }
    PackedCell& operator=(PackedCell&& o) noexcept {
        if (this != &o) {
            release();
            m_bits = o.m_bits;
            o.m_bits = kNull;
        }
        return *this;
    }
    PackedCell& operator=(const Variant& v) noexcept { return *this = PackedCell(v); }
    PackedCell& operator=(Variant&& v) noexcept { return *this = PackedCell(std::move(v)); }
    PackedCell& operator=(double d) noexcept {
        release();
        m_bits = packDouble(d);
        return *this;
    }

    Variant::Type type() const noexcept {
        switch (m_bits >> 48) {
            case kNullTag: return Variant::Null;
            case kIntTag: return Variant::Int;
            case kBoolTag: return Variant::Bool;
            case kCharTag: return Variant::Char;
            case kTextTag: return Variant::String;
            default: return Variant::Double;
        }
    }
    bool isNull() const noexcept { return m_bits == kNull; }
    bool isDouble() const noexcept { return type() == Variant::Double; }
    double doubleValue() const noexcept {  // only for isDouble()
        double d;
        std::memcpy(&d, &m_bits, sizeof d);
        return d;
    }

    Variant value() const {
        Variant v;
        v.m_type = type();
        switch (v.m_type) {
            case Variant::Null: break;
            case Variant::Int:
            case Variant::Bool: v.m_u.i = static_cast<int>(static_cast<std::uint32_t>(m_bits)); break;
            case Variant::Char: v.m_u.c = static_cast<char>(m_bits & 0xFF); break;
            case Variant::Double: v.m_u.d = doubleValue(); break;
            case Variant::String:
                v.m_u.s = text();
                v.retain();
                break;
        }
        return v;
    }

private:
    static constexpr std::uint64_t kNullTag = 0xFFF9, kIntTag = 0xFFFA, kBoolTag = 0xFFFB, kCharTag = 0xFFFC,
                                   kTextTag = 0xFFFD;
    static constexpr std::uint64_t kNull = kNullTag << 48;
    static constexpr std::uint64_t kPayload = (std::uint64_t{1} << 48) - 1;

    static std::uint64_t packDouble(double d) noexcept {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        const std::uint64_t tag = bits >> 48;
        return tag >= kNullTag && tag <= 0xFFFF ? std::uint64_t{0xFFF8} << 48 : bits;
    }
    static std::uint64_t pack(const Variant& v) noexcept {
        switch (v.m_type) {
            case Variant::Null: return kNull;
            case Variant::Int: return kIntTag << 48 | static_cast<std::uint32_t>(v.m_u.i);
            case Variant::Bool: return kBoolTag << 48 | static_cast<std::uint32_t>(v.m_u.i);
            case Variant::Char: return kCharTag << 48 | static_cast<unsigned char>(v.m_u.c);
            case Variant::Double: return packDouble(v.m_u.d);
            case Variant::String: {
                const auto p = reinterpret_cast<std::uintptr_t>(v.m_u.s);
                // User-space pointers take 48 bits on the platforms this builds for.
                if ((p & ~kPayload) != 0) std::abort();
                return kTextTag << 48 | p;
            }
        }
        return kNull;
    }
    Variant::StrRep* text() const noexcept { return reinterpret_cast<Variant::StrRep*>(m_bits & kPayload); }
    void retain() const noexcept {
        if ((m_bits >> 48) == kTextTag) {
            Variant v;
            v.m_type = Variant::String;
            v.m_u.s = text();
            v.retain();
            v.m_type = Variant::Null;
        }
    }
    void release() noexcept {
        if ((m_bits >> 48) == kTextTag) {
            Variant v;
            v.m_type = Variant::String;
            v.m_u.s = text();  // the Variant drops the cell's reference
        }
    }

    std::uint64_t m_bits = kNull;
};
static_assert(sizeof(PackedCell) == 8, "a packed cell takes 8 bytes");

// Storage of the cells of a table: blocks from 1.75 MiB on are mapped in whole 2 MiB pages,
// aligned to and marked for the kernel's huge pages, so that a large load takes few page faults.
namespace cellstorage {
void* allocate(std::size_t bytes);
void deallocate(void* p, std::size_t bytes) noexcept;
// The bytes held in blocks mapped on their own (outside malloc's statistics).
std::size_t mappedBytes() noexcept;
}  // namespace cellstorage

template <typename T>
struct CellBlockAllocator {
    using value_type = T;
    CellBlockAllocator() noexcept = default;
    template <typename U>
    CellBlockAllocator(const CellBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(cellstorage::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { cellstorage::deallocate(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const CellBlockAllocator<U>&) const noexcept { return true; }
};
