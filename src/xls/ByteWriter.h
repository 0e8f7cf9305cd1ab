/*
 * Appends fixed-width little-endian integers, doubles and raw bytes to a vector the caller owns.
 * It can also overwrite an earlier 2- or 4-byte field in place, so a length can be written as a
 * placeholder and patched once the bytes after it are known.
 */
#pragma once

// Little-endian appends to a growing byte buffer, with in-place patching.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace quadrilo::xls {

// Stores the low `bytes` bytes of v at `at`, least significant first.
inline void storeLittleEndian(std::uint8_t* at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class ByteWriter {
public:
    // Holds only a reference: the vector must outlive the writer. Patch offsets are indices, not
    // pointers, so they stay valid while the vector grows.
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    std::size_t size() const { return m_out.size(); }

    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v)
    {
        m_out.push_back(static_cast<std::uint8_t>(v));
        m_out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v)
    {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    void bytes(std::span<const std::uint8_t> data) { m_out.insert(m_out.end(), data.begin(), data.end()); }
    void zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }

    // The caller must keep at + 2 (at + 4 for patchU32) within size().
    void patchU16(std::size_t at, std::uint16_t v) { storeLittleEndian(m_out.data() + at, v, 2); }
    void patchU32(std::size_t at, std::uint32_t v) { storeLittleEndian(m_out.data() + at, v, 4); }

private:
    std::vector<std::uint8_t>& m_out;
};

} // namespace quadrilo::xls
