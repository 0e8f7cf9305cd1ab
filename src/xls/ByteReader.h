/*
 * Reads little-endian integers, doubles and byte runs from a span while keeping a position. Every
 * read first checks the bytes left, and one short read latches the failed flag: after that, every
 * read returns zero or an empty span and remaining() reports 0. A caller can therefore read a
 * whole record and test failed() only once.
 */
#pragma once

// Bounds-checked little-endian reads over a byte span. A read past the end
// sets the failed flag and returns zero; callers check failed() once per record.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace quadrilo::xls {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::size_t position() const { return m_pos; }
    // After a failure this is 0 even though m_pos did not move, so atEnd() turns true as well.
    std::size_t remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
    std::size_t size() const { return m_data.size(); }
    bool failed() const { return m_failed; }
    bool atEnd() const { return remaining() == 0; }

    // Only asks: unlike need() it never sets the failed flag.
    bool has(std::size_t n) const { return !m_failed && m_data.size() - m_pos >= n; }

    void skip(std::size_t n)
    {
        if (!need(n))
            return;
        m_pos += n;
    }
    // Seeking to exactly size() is allowed and leaves the reader at its end; a position beyond it
    // fails without moving.
    void seek(std::size_t pos)
    {
        if (pos > m_data.size())
            m_failed = true;
        else
            m_pos = pos;
    }

    [[gnu::always_inline]] std::uint8_t u8()
    {
        if (!need(1))
            return 0;
        return m_data[m_pos++];
    }
    [[gnu::always_inline]] std::uint16_t u16()
    {
        if (!need(2))
            return 0;
        std::uint16_t v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    [[gnu::always_inline]] std::uint32_t u32()
    {
        if (!need(4))
            return 0;
        std::uint32_t v = static_cast<std::uint32_t>(m_data[m_pos]) | (static_cast<std::uint32_t>(m_data[m_pos + 1]) << 8)
            | (static_cast<std::uint32_t>(m_data[m_pos + 2]) << 16) | (static_cast<std::uint32_t>(m_data[m_pos + 3]) << 24);
        m_pos += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Two u32 reads, low word first; if either runs short the flag is set and the value means
    // nothing.
    std::uint64_t u64()
    {
        std::uint64_t lo = u32();
        std::uint64_t hi = u32();
        return lo | (hi << 32);
    }
    double f64() { return std::bit_cast<double>(u64()); }

    std::span<const std::uint8_t> bytes(std::size_t n)
    {
        if (!need(n))
            return {};
        auto s = m_data.subspan(m_pos, n);
        m_pos += n;
        return s;
    }

private:
    // m_pos never exceeds m_data.size(), so the subtraction cannot wrap. Example: with 3 bytes,
    // u16() then u16(): the second sees 1 byte left, sets the flag and returns 0, and every later
    // read returns 0 too.
    [[gnu::always_inline]] bool need(std::size_t n)
    {
        if (m_failed || m_data.size() - m_pos < n) {
            m_failed = true;
            return false;
        }
        return true;
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace quadrilo::xls
