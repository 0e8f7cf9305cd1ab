// Known-answer tests of the encryption primitives, decryption of genuine
// encrypted workbooks, damaged FILEPASS records and the encryption round trip.

// libgsf first: glib headers use identifiers Qt defines as macros.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include "xls/ByteReader.h"
#include "xls/ByteWriter.h"
#include "xls/Crypto.h"
#include "xls/Encryption.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quadrilo::xls {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Hex digits to bytes; spaces are ignored.
Bytes fromHex(std::string_view hex)
{
    // Spaces are removed before pairing, so a byte's two digits may sit on either side of a space;
    // for example, "0a 0b" becomes "0a0b" and then {0x0a, 0x0b}.
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    // Digits map by subtraction from '0'. Letters are lowered by OR-ing 0x20, so 'A'-'F' and
    // 'a'-'f' give the same value. Other characters are not checked.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    Bytes out;
    // The condition i + 1 < size drops a trailing odd digit instead of reading past the end.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
    return out;
}

std::string toHex(std::span<const std::uint8_t> bytes)
{
    // Lower-case output, high nibble first, two characters per byte; for example, 0x3f becomes
    // "3f". This matches the lower-case literals the tests compare against.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::span<const std::uint8_t> asBytes(const char* text)
{
    // The span views the string's own bytes without the terminator, so it is valid only while the
    // text lives; every caller passes a literal.
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

// Record layout helpers for building streams by hand.
void appendRecord(Bytes& stream, std::uint16_t type, std::span<const std::uint8_t> data)
{
    // Each record is a four-byte header (16-bit type, 16-bit data length) followed by the data.
    // The length is cast to 16 bits, so data longer than 65535 bytes would wrap.
    ByteWriter out(stream);
    out.u16(type);
    out.u16(static_cast<std::uint16_t>(data.size()));
    out.bytes(data);
}

Bytes bofData(std::uint16_t dt)
{
    // The data is 2+2+2+2+4+4 = 16 bytes; with its header the whole BOF takes 20 bytes, which is
    // what kFilePassOffset relies on.
    Bytes data;
    ByteWriter out(data);
    out.u16(0x0600);
    // The second field is the substream type: 0x0005 for the globals and 0x0010 for a sheet, as
    // the tests use it.
    out.u16(dt);
    out.u16(0x0DBB);
    out.u16(0x07CC);
    out.u32(0);
    out.u32(6);
    return data;
}

// A stream of one globals BOF, the given FILEPASS data and an EOF.
Bytes streamWithFilePass(std::span<const std::uint8_t> filePass)
{
    Bytes stream;
    // The BOF takes bytes 0 to 19, so the FILEPASS header lands at offset 20 and its data at 24.
    appendRecord(stream, 0x0809, bofData(0x0005));
    appendRecord(stream, 0x002F, filePass);
    appendRecord(stream, 0x000A, {});
    return stream;
}

// 4 header bytes plus 16 BOF data bytes.
constexpr std::size_t kFilePassOffset = 20;   // after a 16-byte BOF

// ---- Workbook stream of a fixture ---------------------------------------------

Bytes readWorkbookStream(const QString& fileName)
{
    // Called on every read so that each test can open fixtures without any setup of its own.
    gsf_init();
    const QByteArray path = QStringLiteral(QUADRILO_FIXTURES_DIR "/xls/").toUtf8() + fileName.toUtf8();
    GError* error = nullptr;
    GsfInput* file = gsf_input_stdio_new(path.constData(), &error);
    // On any failure the function reports it and returns an empty stream; callers assert that the
    // result is non-empty before going on.
    if (!file) {
        ADD_FAILURE() << "cannot open " << path.constData();
        if (error)
            g_error_free(error);
        return {};
    }
    GsfInfile* ole = gsf_infile_msole_new(file, &error);
    g_object_unref(file);
    if (!ole) {
        ADD_FAILURE() << "not a compound file: " << path.constData();
        if (error)
            g_error_free(error);
        return {};
    }
    Bytes stream;
    // Only the stream named "Workbook" is read; a file without it fails the test and yields an
    // empty buffer.
    if (GsfInput* workbook = gsf_infile_child_by_name(ole, "Workbook")) {
        // The buffer is sized to the whole stream and filled by one read call.
        stream.resize(static_cast<std::size_t>(gsf_input_size(workbook)));
        if (!gsf_input_read(workbook, stream.size(), stream.data()))
            ADD_FAILURE() << "cannot read the Workbook stream of " << path.constData();
        g_object_unref(workbook);
    } else {
        ADD_FAILURE() << "no Workbook stream in " << path.constData();
    }
    g_object_unref(ole);
    return stream;
}

// ---- A small reader of decrypted streams, enough to check the content -------------

struct Record {
    std::uint16_t type;
    // This is the offset of the four-byte header, not of the data; BOUNDSHEET8 positions are
    // compared against it.
    std::size_t offset;   // of the header
    // This views into the walked stream, so the stream must outlive the records.
    std::span<const std::uint8_t> data;
};

// Walks the whole stream; fails the test unless sizes chain exactly to the
// last EOF, with only zero bytes after it.
std::vector<Record> walkRecords(const Bytes& stream)
{
    std::vector<Record> records;
    const std::span<const std::uint8_t> all(stream);
    std::size_t pos = 0;
    // depth counts BOF minus EOF. Zero after the first record means the walk is between
    // substreams.
    int depth = 0;
    // The loop runs only while a full header remains. One to three trailing bytes are left to the
    // zero check after the loop.
    while (all.size() - pos >= 4) {
        ByteReader header(all.subspan(pos, 4));
        const std::uint16_t type = header.u16();
        const std::uint16_t size = header.u16();
        // The first record skips this check. After that, at depth zero, only a new BOF or a zero
        // header (the start of padding) may follow.
        if (depth == 0 && !records.empty()) {
            // Between substreams only a BOF or the zero padding may follow.
            if (type == 0 && size == 0)
                break;
            EXPECT_EQ(type, 0x0809) << "at " << pos;
        }
        EXPECT_NE(type, 0) << "at " << pos;
        EXPECT_LT(type, 0x1000) << "at " << pos;
        // 8224 is the largest data size the walk accepts for a record.
        EXPECT_LE(size, 8224) << "at " << pos;
        // A header whose size runs past the end fails the test, and the records found so far are
        // returned.
        if (all.size() - pos - 4 < size) {
            ADD_FAILURE() << "record at " << pos << " runs past the end";
            return records;
        }
        records.push_back({type, pos, all.subspan(pos + 4, size)});
        if (type == 0x0809)
            ++depth;
        if (type == 0x000A)
            --depth;
        pos += 4 + size;
    }
    EXPECT_EQ(depth, 0);
    // Everything after the last parsed record, including a zero padding header, must be zero
    // bytes.
    for (std::size_t i = pos; i < all.size(); ++i) {
        if (all[i] != 0) {
            ADD_FAILURE() << "non-zero byte after the last EOF at " << i;
            break;
        }
    }
    return records;
}

QString readChars(ByteReader& in, std::size_t count, bool highByte)
{
    QString text;
    // Each character is one byte, or two when highByte is set. Reading stops once the reader
    // fails, so short data gives a shorter string and leaves the failure for the caller to check.
    for (std::size_t i = 0; i < count && !in.failed(); ++i)
        text.append(QChar(highByte ? in.u16() : in.u8()));
    return text;
}

// SST strings, following CONTINUE records with their extra flags byte.
QStringList readSst(const std::vector<Record>& records, std::size_t sstIndex)
{
    // The SST's data is followed by the data of each CONTINUE that directly follows it; reading
    // treats them as one sequence of chunks.
    std::vector<std::span<const std::uint8_t>> chunks{records[sstIndex].data};
    for (std::size_t i = sstIndex + 1; i < records.size() && records[i].type == 0x003C; ++i)
        chunks.push_back(records[i].data);

    std::size_t chunk = 0;
    std::size_t pos = 0;
    bool failed = false;
    auto atChunkEnd = [&] { return pos == chunks[chunk].size(); };
    // At the end of a chunk the reader moves silently to the next one. Past the last chunk it sets
    // the sticky failed flag and returns 0 from then on.
    auto u8 = [&]() -> std::uint8_t {
        while (!failed && atChunkEnd()) {
            if (++chunk == chunks.size())
                failed = true;
            pos = 0;
        }
        return failed ? 0 : chunks[chunk][pos++];
    };
    auto u16 = [&] { return static_cast<std::uint16_t>(u8() | u8() << 8); };
    auto u32 = [&] { return static_cast<std::uint32_t>(u16() | static_cast<std::uint32_t>(u16()) << 16); };

    QStringList strings;
    // The first 32-bit count is read and ignored; the second gives how many strings follow.
    u32();
    const std::uint32_t unique = u32();
    for (std::uint32_t s = 0; s < unique && !failed; ++s) {
        const std::uint16_t cch = u16();
        const std::uint8_t flags = u8();
        // Bit 0 selects two-byte characters, bit 3 adds a 16-bit run count and bit 2 adds a 32-bit
        // extension size.
        bool high = flags & 1;
        const std::uint16_t runs = (flags & 8) ? u16() : 0;
        const std::uint32_t ext = (flags & 4) ? u32() : 0;
        QString text;
        for (std::uint16_t c = 0; c < cch && !failed; ++c) {
            // When a string's characters continue into the next CONTINUE, that chunk starts with a
            // fresh flags byte, and its bit 0 sets the width for the rest of the string. This is
            // checked only between characters.
            if (atChunkEnd() && chunk + 1 < chunks.size()) {
                ++chunk;
                pos = 0;
                high = u8() & 1;
            }
            text.append(QChar(high ? u16() : u8()));
        }
        // Formatting runs take four bytes each, followed by the extension bytes. For example, 2
        // runs and ext 6 skip 14 bytes.
        for (std::uint32_t k = 0; k < runs * 4u + ext; ++k)
            u8();
        strings.append(text);
    }
    EXPECT_FALSE(failed) << "SST runs past its records";
    return strings;
}

double decodeRk(std::uint32_t rk)
{
    // With bit 1 set, the upper 30 bits are a signed integer, shifted arithmetically; for example,
    // 0x0E gives 14 >> 2 = 3. Otherwise the upper 30 bits, with the low two cleared, become the
    // high 32 bits of a double whose low half is zero.
    double value = (rk & 2) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                            : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    // Bit 0 divides by 100, so 0x0F decodes to 0.03.
    return (rk & 1) ? value / 100 : value;
}

QString cellName(std::uint16_t row, std::uint16_t col)
{
    QString name;
    // Columns from 26 on get a leading letter from col / 26 - 1; for example, col 27 gives "A"
    // then "B", so "AB".
    if (col >= 26)
        name.append(QChar(u'A' + col / 26 - 1));
    name.append(QChar(u'A' + col % 26));
    // Rows are zero-based, so row 0 prints as 1.
    return name + QString::number(row + 1);
}

// "Sheet!A1" -> "number:3" / "text:lorem ipsum", for NUMBER, RK, MULRK,
// numeric FORMULA results and LABELSST cells.
struct Content {
    QStringList sheetNames;
    // Keys are "Sheet!A1"; values are "number:..." or "text:...".
    std::map<QString, QString> cells;
    std::uint16_t codePage = 0;        // CODEPAGE (encrypted)
    // -1 marks that no two-byte INTERFACEHDR was seen, so the caller can skip that check.
    int interfaceCodePage = -1;   // INTERFACEHDR (left plain), -1 if absent
};

QString numberText(double value)
{
    // Seventeen significant digits make every double print uniquely. The expected cells are
    // formatted through the same function, so both sides compare as identical strings.
    return QStringLiteral("number:") + QString::number(value, 'g', 17);
}

Content readContent(const Bytes& stream)
{
    Content content;
    // The first pass collects the code pages, the sheet names and the SST. The second pass needs
    // all of these before it can read any cell.
    const std::vector<Record> records = walkRecords(stream);
    QStringList sst;
    std::map<std::size_t, QString> sheetAt;   // BOF offset -> sheet name
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        ByteReader in(r.data);
        if (r.type == 0x0042) {
            content.codePage = in.u16();
        } else if (r.type == 0x00E1 && r.data.size() == 2) {
            content.interfaceCodePage = in.u16();
        } else if (r.type == 0x0085) {
            // The layout is a four-byte substream position, two skipped bytes, a length byte and a
            // flags byte whose bit 0 means two-byte characters, then the name. The record must end
            // exactly after the name.
            const std::uint32_t bof = in.u32();
            in.skip(2);
            const std::uint8_t cch = in.u8();
            const bool high = in.u8() & 1;
            const QString name = readChars(in, cch, high);
            EXPECT_FALSE(in.failed()) << "BOUNDSHEET8 at " << r.offset;
            EXPECT_EQ(in.remaining(), 0u) << "BOUNDSHEET8 at " << r.offset;
            content.sheetNames.append(name);
            // The position is keyed by the sheet's BOF header offset so that the second pass can
            // match a BOF record by its own offset.
            sheetAt[bof] = name;
        } else if (r.type == 0x00FC) {
            sst = readSst(records, i);
        }
    }

    QString sheet;
    for (const Record& r : records) {
        if (r.type == 0x0809) {
            // A BOF at an offset that no BOUNDSHEET8 names leaves the previous sheet current.
            auto it = sheetAt.find(r.offset);
            if (it != sheetAt.end())
                sheet = it->second;
            continue;
        }
        // Records before the first named sheet BOF, which covers the whole globals substream, are
        // ignored.
        if (sheet.isEmpty())
            continue;
        ByteReader in(r.data);
        // Every record is read as row and column first; record types that are not handled below
        // simply ignore these values.
        const std::uint16_t row = in.u16();
        const std::uint16_t col = in.u16();
        // Writing through the map means a later record for the same cell replaces an earlier one.
        auto put = [&](std::uint16_t c, QString value) { content.cells[sheet + u'!' + cellName(row, c)] = value; };
        switch (r.type) {
        case 0x0203: // NUMBER
            in.skip(2);
            put(col, numberText(in.f64()));
            break;
        case 0x027E: // RK
            in.skip(2);
            put(col, numberText(decodeRk(in.u32())));
            break;
        case 0x00BD: // MULRK
            // After row and first column come 6-byte entries (two skipped bytes, then a 4-byte RK)
            // and a final 2-byte field. Looping while more than 2 bytes remain stops just before
            // that field, and the column advances by one per entry.
            for (std::uint16_t c = col; in.remaining() > 2; ++c) {
                in.skip(2);
                put(c, numberText(decodeRk(in.u32())));
            }
            break;
        case 0x0006: { // FORMULA
            in.skip(2);
            const auto result = in.bytes(8);
            // A result whose last two bytes are both 0xFF is not a number and is left out. Any
            // other result is read as a little-endian double.
            if (!in.failed() && !(result[6] == 0xFF && result[7] == 0xFF))
                put(col, numberText(ByteReader(result).f64()));
            break;
        }
        case 0x00FD: { // LABELSST
            in.skip(2);
            const std::uint32_t index = in.u32();
            // An index beyond the SST records "?" so that the comparison reports a mismatch
            // instead of reading out of range.
            put(col, QStringLiteral("text:") + (index < static_cast<std::uint32_t>(sst.size()) ? sst.at(index) : QStringLiteral("?")));
            break;
        }
        default:
            break;
        }
    }
    return content;
}

// The text and number cells of NAME.xls.expected.tsv, in readContent's form.
std::map<QString, QString> expectedCells(const QString& fileName)
{
    // The file is the fixture name plus ".expected.tsv". A failed open fails the test, and the map
    // stays empty.
    QFile file(QStringLiteral(QUADRILO_FIXTURES_DIR "/xls/") + fileName + QStringLiteral(".expected.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    std::map<QString, QString> cells;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.split(u'\t');
        // Each kept line has four tab-separated fields: sheet, cell, kind and value. Lines of any
        // other width are skipped.
        if (f.size() != 4)
            continue;
        QString value = f[3];
        value.replace(QStringLiteral("\\t"), QStringLiteral("\t"))
            .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
            .replace(QStringLiteral("\\r"), QStringLiteral("\r"))
            .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (f[2] == QStringLiteral("text"))
            cells[f[0] + u'!' + f[1]] = QStringLiteral("text:") + value;
        else if (f[2] == QStringLiteral("number"))
            cells[f[0] + u'!' + f[1]] = numberText(value.toDouble());
    }
    return cells;
}

// Header offset of the FILEPASS in the globals substream (Excel 2002 puts
// WRITEPROT before it).
std::size_t filePassOffsetOf(const Bytes& stream)
{
    ByteReader in(stream);
    // The scan walks header by header from the start of the stream and stops at the first EOF,
    // which ends the globals substream.
    while (in.remaining() >= 4) {
        const std::size_t offset = in.position();
        const std::uint16_t type = in.u16();
        const std::uint16_t size = in.u16();
        if (type == 0x002F)
            return offset;
        if (type == 0x000A)
            break;
        in.skip(size);
    }
    // Returning 0 points at the BOF, which decryption rejects as corrupt, so a missing FILEPASS
    // also fails later checks.
    ADD_FAILURE() << "no FILEPASS";
    return 0;
}

// ============================================================================
// XOR obfuscation
// ============================================================================

TEST(XorObfuscation, KeyVerifierAndArrayOfKnownPasswords)
{
    struct Row {
        const char* password;
        std::uint16_t key;
        std::uint16_t verifier;
        const char* array;
    };
    const Row rows[] = {
        {"123456789012345", 0x8265, 0x9EB1, "2a582b5b285a295d2e592a582b5b289c"},
        {"abc", 0x514A, 0xCC1A, "95999475da577857da7465a87a2f2577"},
        {"password", 0x147A, 0x83AF, "05c3c957fe297ec665496f905e19097f"},
        {"VelvetSweatshop", 0xB359, 0x9A0A, "876b9ae21ee305621e699660986e9404"},
    };
    // Each row checks the key, the verifier and the 16-byte array derived from the same password
    // bytes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        const auto password = asBytes(row.password);
        EXPECT_EQ(crypto::xorKey(password), row.key);
        EXPECT_EQ(crypto::xorVerifier(password), row.verifier);
        EXPECT_EQ(toHex(crypto::xorArray(password, row.key)), row.array);
    }
    // This case checks the verifier alone, for a ten-character password.
    EXPECT_EQ(crypto::xorVerifier(asBytes("abcdefghij")), 0xFEF1);
}

TEST(XorObfuscation, PasswordBytesAreLowBytesCutAtFifteen)
{
    // Each character keeps only its low byte, so 'ä' (U+00E4) becomes 0xe4.
    EXPECT_EQ(crypto::xorPasswordBytes(QStringLiteral("pässword")), fromHex("70d7283201266369"));
    EXPECT_EQ(crypto::xorPasswordBytes(QStringLiteral("\u0141x")), fromHex("4178"));   // U+0141 -> 0x41
    // Eighteen characters are cut to the first fifteen.
    EXPECT_EQ(crypto::xorPasswordBytes(QStringLiteral("123456789012345678")), Bytes(asBytes("123456789012345").begin(), asBytes("123456789012345").end()));
    EXPECT_TRUE(crypto::xorPasswordBytes(QString()).empty());
    // An empty password gives a key and verifier of 0 instead of failing.
    EXPECT_EQ(crypto::xorKey({}), 0);
    EXPECT_EQ(crypto::xorVerifier({}), 0);
}

TEST(XorObfuscation, RecordIndexStartsAtOffsetPlusSizeAndCountsPlainBytes)
{
    // The record index in the expected data below is (1374 + 11) % 16 = 1385 % 16 = 9.
    const auto array = crypto::xorArray(asBytes("password"), 0x147A);
    // A BOUNDSHEET8 whose data starts at 1374 and holds 11 bytes starts at index 9.
    const Bytes plain = fromHex("0a0b0c0d000006536865");
    // Ten bytes plus the one pushed next make the eleven bytes of the comment above.
    Bytes data = plain;
    data.push_back(0x65);
    const Bytes full = data;
    // The first 4 bytes are passed as plain. The checks below show that they stay unchanged while
    // still advancing the array index.
    crypto::xorEncodeRecord(data, 1374, data.size(), 4, array);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(data[i], full[i]) << i;
    for (std::size_t i = 4; i < data.size(); ++i) {
        const std::uint8_t p = full[i];
        // Each encoded byte is the plain byte rotated left by 5 within eight bits, XOR the array
        // entry at (9 + i) % 16; for example, i = 4 uses array[13].
        const auto expected = static_cast<std::uint8_t>(((p << 5) | (p >> 3)) ^ array[(9 + i) % 16]);
        EXPECT_EQ(data[i], expected) << i;
    }
    // Decoding with the same offset, size and plain count restores the plain bytes exactly.
    crypto::xorDecodeRecord(data, 1374, data.size(), 4, array);
    EXPECT_EQ(data, full);

    // A cut record keeps the index of its declared size.
    Bytes cut(full.begin(), full.begin() + 6);
    // The declared size 11 is passed for a 6-byte buffer. The start index comes from the declared
    // size, so the first 6 bytes match the encoding of the whole record.
    crypto::xorEncodeRecord(cut, 1374, 11, 0, array);
    Bytes whole = full;
    crypto::xorEncodeRecord(whole, 1374, 11, 0, array);
    EXPECT_EQ(cut, Bytes(whole.begin(), whole.begin() + 6));
}

// ============================================================================
// RC4 standard (MD5)
// ============================================================================

TEST(Rc4Standard, KnownAnswers)
{
    const Bytes password = crypto::rc4PasswordBytes(QStringLiteral("password"));
    // The password bytes are UTF-16 little-endian, two bytes per character.
    EXPECT_EQ(toHex(password), "700061007300730077006f0072006400");
    EXPECT_EQ(toHex(crypto::md5(password)), "b023637e9ed60f4816d94013c63e96ee");

    crypto::Salt salt;
    // The salt is bytes 0x00 to 0x0f, so these answers do not depend on any fixture.
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(i);
    const crypto::Md5Digest h1 = crypto::rc4StandardIntermediateKey(password, salt);
    EXPECT_EQ(toHex(h1), "67616b45c652d004620032c36d844744");
    // Block numbers 0 and 1 give unrelated keys from the same intermediate key.
    EXPECT_EQ(toHex(crypto::rc4StandardBlockKey(h1, 0)), "d17084ef80dfaade760e9be2fe9b8d19");
    EXPECT_EQ(toHex(crypto::rc4StandardBlockKey(h1, 1)), "0d3ec553cde81b8881f25b9ef8b1bb61");

    // Verifier 10..1f and its MD5, encrypted as one RC4 run.
    Bytes sealed;
    for (std::uint8_t b = 0x10; b < 0x20; ++b)
        sealed.push_back(b);
    const auto hash = crypto::md5(sealed);
    sealed.insert(sealed.end(), hash.begin(), hash.end());
    // Verifier and hash are encrypted as one run from offset 0, so the hash uses key-stream bytes
    // 16 to 31 of block 0.
    crypto::Rc4BlockCipher(crypto::Rc4Variant::Standard, h1).apply(sealed, 0);
    EXPECT_EQ(toHex(std::span(sealed).first(16)), "0467c1fcedec5020bd3253fa0f8a18ff");
    EXPECT_EQ(toHex(std::span(sealed).subspan(16)), "0cc6e5eaa1001489dfd93c5e29024295");

    // Both spans view into sealed, so flipping sealed[31] changes the hash the check sees.
    const std::span<const std::uint8_t, 16> verifier(sealed.data(), 16);
    const std::span<const std::uint8_t, 16> verifierHash(sealed.data() + 16, 16);
    EXPECT_TRUE(crypto::rc4StandardCheckVerifier(h1, verifier, verifierHash));
    sealed[31] ^= 1;
    EXPECT_FALSE(crypto::rc4StandardCheckVerifier(h1, verifier, verifierHash));
    const auto otherH1 = crypto::rc4StandardIntermediateKey(crypto::rc4PasswordBytes(QStringLiteral("Password")), salt);
    // The flip is undone before the last check, so only the key differs from the passing case.
    sealed[31] ^= 1;
    EXPECT_FALSE(crypto::rc4StandardCheckVerifier(otherH1, verifier, verifierHash));
}

TEST(Rc4Standard, PasswordIsUtf16CutAt255Units)
{
    EXPECT_EQ(toHex(crypto::rc4PasswordBytes(QStringLiteral("Лі€"))), "1b045604ac20");
    // The cap is 255 UTF-16 units, so 300 characters give 255 * 2 = 510 bytes.
    EXPECT_EQ(crypto::rc4PasswordBytes(QString(300, u'x')).size(), 510u);
    EXPECT_TRUE(crypto::rc4PasswordBytes(QString()).empty());
}

// ============================================================================
// RC4 CryptoAPI (SHA-1): the genuine Mac Excel file
// ============================================================================

const char* const kMacSalt = "ff6b27f7b025eb08a8aca2c4477cc064";
// These are the salt, verifier and verifier hash stored in the Mac Excel fixture's FILEPASS, as
// the layout test below confirms.
const char* const kMacVerifier = "b948eea818830e56ce56a60c822e7cb3";
const char* const kMacVerifierHash = "55bb40447d2bae6b938d9ff54366053628abc435";

crypto::Sha1Digest macExcelBaseHash()
{
    crypto::Salt salt;
    const Bytes bytes = fromHex(kMacSalt);
    std::copy(bytes.begin(), bytes.end(), salt.begin());
    // The base hash depends only on the salt and the UTF-16 password bytes.
    return crypto::cryptoApiBaseHash(salt, crypto::rc4PasswordBytes(QStringLiteral("Password1234_")));
}

TEST(Rc4CryptoApi, KeysOfTheMacExcelFile)
{
    const auto h0 = macExcelBaseHash();
    EXPECT_EQ(toHex(h0), "ad996d64cd2f9d9327d45e43e7bb04d7d6ef3980");
    EXPECT_EQ(toHex(crypto::cryptoApiBlockKey(h0, 0, 128)), "ab4badcd39e1cbda31743a76f5eca30e");
    EXPECT_EQ(toHex(crypto::cryptoApiBlockKey(h0, 1, 128)), "6aa09e6785796b5eb4c122dbe6ce77e9");
    // 40 bits: five key bytes padded with eleven zeros; other sizes are not padded.
    EXPECT_EQ(toHex(crypto::cryptoApiBlockKey(h0, 0, 40)), "ab4badcd390000000000000000000000");
    // 56 bits give 56 / 8 = 7 bytes, with no zero padding.
    EXPECT_EQ(toHex(crypto::cryptoApiBlockKey(h0, 0, 56)), "ab4badcd39e1cb");
}

TEST(Rc4CryptoApi, VerifierAndKeyStreamOfTheMacExcelFile)
{
    const auto h0 = macExcelBaseHash();
    Bytes sealed = fromHex(kMacVerifier);
    const Bytes hash = fromHex(kMacVerifierHash);
    sealed.insert(sealed.end(), hash.begin(), hash.end());
    const std::span<const std::uint8_t, 16> verifier(sealed.data(), 16);
    // 16 verifier bytes followed by a 20-byte SHA-1, 36 bytes in all, viewed in place.
    const std::span<const std::uint8_t, 20> verifierHash(sealed.data() + 16, 20);
    EXPECT_TRUE(crypto::cryptoApiCheckVerifier(h0, 128, verifier, verifierHash));
    // The right password with a 40-bit key size derives a different key, so the check fails.
    EXPECT_FALSE(crypto::cryptoApiCheckVerifier(h0, 40, verifier, verifierHash));
    // Byte 20 lies inside the hash, at its fifth byte; the flip is undone right after the check.
    sealed[20] ^= 0x80;
    EXPECT_FALSE(crypto::cryptoApiCheckVerifier(h0, 128, verifier, verifierHash));
    sealed[20] ^= 0x80;

    Bytes plain = sealed;
    crypto::Rc4BlockCipher(crypto::Rc4Variant::CryptoApi, h0).apply(plain, 0);
    EXPECT_EQ(toHex(std::span(plain).first(16)), "ca9ab4ecc9a2bd1c8e959c8ce0b38e8f");
    EXPECT_EQ(toHex(crypto::sha1(std::span(plain).first(16))), toHex(std::span(plain).subspan(16)));

    // Applying the cipher to zeros yields the key stream itself. Byte 1023 is the last byte of
    // block 0 and byte 1024 the first of block 1, so the checks straddle a re-key.
    Bytes keyStream(2048, 0);
    crypto::Rc4BlockCipher(crypto::Rc4Variant::CryptoApi, h0).apply(keyStream, 0);
    EXPECT_EQ(toHex(std::span(keyStream).first(4)), "73d25a44");
    // These two bytes are what the fixture stores as the MMS record data at offset 234; see the
    // MacExcel FILEPASS test.
    EXPECT_EQ(toHex(std::span(keyStream).subspan(234, 2)), "6286");
    EXPECT_EQ(keyStream[1023], 0x90);
    EXPECT_EQ(toHex(std::span(keyStream).subspan(1024, 2)), "4feb");
}

TEST(Rc4BlockCipher, KeyStreamDependsOnlyOnAbsoluteOffset)
{
    const auto h0 = macExcelBaseHash();
    Bytes whole(5000, 0);
    crypto::Rc4BlockCipher(crypto::Rc4Variant::CryptoApi, h0).apply(whole, 0);

    // Pieces in any order, crossing block ends, with one cipher object.
    crypto::Rc4BlockCipher cipher(crypto::Rc4Variant::CryptoApi, h0);
    // The pieces cover 0-7, 7-1020, 1020-1030, 1030-3000 and 3000-5000 exactly once. The piece
    // 1020+10 crosses a block end, and later pieces start before earlier ones.
    const std::pair<std::size_t, std::size_t> pieces[] = {{3000, 2000}, {1020, 10}, {0, 7}, {1030, 1970}, {7, 1013}};
    Bytes pieced(5000, 0);
    for (auto [offset, length] : pieces)
        cipher.apply(std::span(pieced).subspan(offset, length), offset);
    EXPECT_EQ(pieced, whole);

    // A moved cipher carries on from where it was.
    crypto::Rc4BlockCipher moved = std::move(cipher);
    Bytes tail(4, 0);
    moved.apply(tail, 4996);
    EXPECT_EQ(tail, Bytes(whole.begin() + 4996, whole.end()));
}

// ============================================================================
// Decryption of genuine encrypted workbooks
// ============================================================================

struct FixtureCase {
    const char* file;
    // Candidate passwords, tried in the listed order.
    std::vector<QString> passwords;
    // The candidate expected to be reported as the one that matched.
    const char* matched;
    EncryptionScheme scheme;
    QStringList sheets;
};

// Google Test uses this to print the parameter as just the file name.
void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.file;
}

class EncryptedFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(EncryptedFixture, DecryptsToTheExpectedContent)
{
    const FixtureCase& c = GetParam();
    Bytes stream = readWorkbookStream(QString::fromUtf8(c.file));
    ASSERT_FALSE(stream.empty());
    const Bytes original = stream;
    // The FILEPASS is located by scanning, because it does not always follow the BOF directly.
    const std::size_t filePassOffset = filePassOffsetOf(stream);

    auto outcome = decryptWorkbookStream(stream, filePassOffset, c.passwords);
    ASSERT_TRUE(outcome.ok()) << outcome.error().detail;
    EXPECT_EQ(outcome->scheme, c.scheme);
    EXPECT_EQ(outcome->password, QString::fromUtf8(c.matched));
    // Decryption works in place and keeps the size.
    EXPECT_EQ(stream.size(), original.size());
    EXPECT_NE(stream, original);
    // The end of FILEPASS is its header offset, plus 4, plus the data size read from bytes 2-3 of
    // its header in the untouched copy.
    const std::size_t afterFilePass = filePassOffset + 4 + ByteReader(std::span(original).subspan(filePassOffset + 2, 2)).u16();
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(afterFilePass), stream.begin()))
        << "everything up to the end of FILEPASS stays as it was";

    const Content content = readContent(stream);
    // Every fixture is expected to declare code page 1200. The INTERFACEHDR is checked only where
    // the file has one.
    EXPECT_EQ(content.codePage, 1200);
    if (content.interfaceCodePage != -1) {
        EXPECT_EQ(content.interfaceCodePage, 1200);
    }
    EXPECT_EQ(content.sheetNames, c.sheets);
    // Every expected cell must decode to the same value. Decoded cells that the TSV does not list
    // are allowed.
    for (const auto& [cell, value] : expectedCells(QString::fromUtf8(c.file))) {
        auto it = content.cells.find(cell);
        ASSERT_NE(it, content.cells.end()) << cell.toStdString();
        EXPECT_EQ(it->second, value) << cell.toStdString();
    }
}

const QString kPassword = QStringLiteral("password");

// Several cases list a wrong candidate before the right one, so the search must go past a failed
// attempt.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, EncryptedFixture,
    testing::Values(
        FixtureCase{"rc4-cryptoapi-128bit-macexcel.xls", {QStringLiteral("Password1234_")}, "Password1234_",
                    EncryptionScheme::Rc4CryptoApi, {QStringLiteral("Sheet1")}},
        FixtureCase{"rc4-cryptoapi-40bit-excel2002.xls", {QStringLiteral("wrong"), kPassword}, "password",
                    EncryptionScheme::Rc4CryptoApi,
                    {QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")}},
        FixtureCase{"rc4-standard-pwtest2.xls", {QStringLiteral("pwtest2")}, "pwtest2", EncryptionScheme::Rc4,
                    {QStringLiteral("Sheet1")}},
        FixtureCase{"rc4-standard-excel-cyrillic-sheets.xls", {kPassword}, "password", EncryptionScheme::Rc4,
                    {QStringLiteral("Лист1"), QStringLiteral("Лист2"), QStringLiteral("Лист3")}},
        FixtureCase{"rc4-standard-default-password.xls", {QStringLiteral("Mora4715"), kDefaultExcelPassword},
                    "VelvetSweatshop", EncryptionScheme::Rc4, {QStringLiteral("Sheet1")}},
        FixtureCase{"xor-excel2002.xls", {kPassword}, "password", EncryptionScheme::Xor,
                    {QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")}}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name;
        // The test name is the file name up to the first dot with non-alphanumerics turned into
        // '_'; for example, "rc4-standard-pwtest2.xls" becomes "rc4_standard_pwtest2".
        for (const char* p = info.param.file; *p && *p != '.'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(EncryptedFixtures, MacExcelFilePassAndMmsRecord)
{
    Bytes stream = readWorkbookStream(QStringLiteral("rc4-cryptoapi-128bit-macexcel.xls"));
    ASSERT_GT(stream.size(), 240u);
    const std::size_t offset = filePassOffsetOf(stream);
    const auto filePass = std::span<const std::uint8_t>(stream).subspan(offset + 4, 200);
    // These first 46 bytes are the same as those the StreamEncryptor writes, checked in
    // FilePassLayout.
    EXPECT_EQ(toHex(filePass.first(46)),
              "0100040002000c0000007e0000000c0000000000000001680000048000008000000001000000000000000000"
              "0000");
    // Within the FILEPASS data, the salt sits at 144, the encrypted verifier at 160 and its hash
    // at 180.
    EXPECT_EQ(toHex(filePass.subspan(144, 16)), kMacSalt);
    EXPECT_EQ(toHex(filePass.subspan(160, 16)), kMacVerifier);
    EXPECT_EQ(toHex(filePass.subspan(180, 20)), kMacVerifierHash);

    // The MMS record data at 234 is stored as 62 86 and decrypts to zeros.
    EXPECT_EQ(toHex(std::span(stream).subspan(230, 6)), "c10002006286");
    ASSERT_TRUE(decryptWorkbookStream(stream, offset, {QStringLiteral("Password1234_")}).ok());
    EXPECT_EQ(toHex(std::span(stream).subspan(230, 6)), "c10002000000");
}

TEST(EncryptedFixtures, WrongPasswordLeavesTheStreamAlone)
{
    // Every listed fixture must reject all three candidates, including an empty password.
    for (const char* file : {"rc4-cryptoapi-128bit-macexcel.xls", "rc4-cryptoapi-40bit-excel2002.xls",
                             "rc4-standard-pwtest2.xls", "rc4-standard-default-password.xls", "xor-excel2002.xls"}) {
        SCOPED_TRACE(file);
        Bytes stream = readWorkbookStream(QString::fromUtf8(file));
        ASSERT_FALSE(stream.empty());
        const Bytes original = stream;
        auto outcome = decryptWorkbookStream(stream, filePassOffsetOf(stream),
                                             {QStringLiteral("Password"), QStringLiteral("pässword"), QString()});
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().code, ErrorCode::WrongPassword);
        // A failed search must leave the stream byte for byte as it was.
        EXPECT_EQ(stream, original);

        // An empty candidate list is also reported as WrongPassword.
        EXPECT_EQ(decryptWorkbookStream(stream, filePassOffsetOf(stream), {}).error().code, ErrorCode::WrongPassword);
    }
}

// ============================================================================
// Damaged and unknown FILEPASS records
// ============================================================================

ErrorCode decryptError(Bytes stream, std::size_t offset = kFilePassOffset)
{
    // The stream is taken by value, so the caller's bytes stay unchanged.
    auto outcome = decryptWorkbookStream(stream, offset, {kPassword});
    EXPECT_FALSE(outcome.ok());
    // Io is returned only when decryption wrongly succeeded. EXPECT_FALSE has already failed the
    // test, and the tests never expect Io.
    return outcome.ok() ? ErrorCode::Io : outcome.error().code;
}

Bytes writerFilePass()
{
    std::uint8_t next = 0;
    // The random bytes count up from 0, so every call builds the same well-formed CryptoAPI
    // FILEPASS for the tests to patch.
    StreamEncryptor encryptor(kPassword, [&next](std::span<std::uint8_t> out) {
        for (auto& b : out)
            b = next++;
    });
    return encryptor.filePassData();
}

TEST(FilePass, UnknownSchemesAreUnsupported)
{
    // The first 16-bit field selects the scheme. Values other than the XOR and RC4 ones are
    // unsupported.
    EXPECT_EQ(decryptError(streamWithFilePass(fromHex("0200 0000 0000"))), ErrorCode::UnsupportedEncryption);
    EXPECT_EQ(decryptError(streamWithFilePass(fromHex("ffff 0000 0000"))), ErrorCode::UnsupportedEncryption);

    Bytes standard = fromHex("0100 0100 0100");
    // The data is padded to 54 bytes so that only the version words below differ from an accepted
    // layout.
    standard.resize(54);
    for (const char* version : {"0100 0200", "0200 0100", "0500 0200", "0300 0300", "0400 0400", "0000 0000"}) {
        Bytes data = standard;
        const Bytes v = fromHex(version);
        std::copy(v.begin(), v.end(), data.begin() + 2);
        EXPECT_EQ(decryptError(streamWithFilePass(data)), ErrorCode::UnsupportedEncryption) << version;
    }

    // CryptoAPI header fields: flags (AES, external), cipher, hash, key size.
    const Bytes good = writerFilePass();
    // Each patch copies the good data and overwrites one 32-bit little-endian field at a byte
    // offset of the FILEPASS data.
    auto patched = [&good](std::size_t at, std::uint32_t value) {
        Bytes data = good;
        ByteWriter(data).patchU32(at, value);
        return streamWithFilePass(data);
    };
    EXPECT_EQ(decryptError(patched(14, 0x24)), ErrorCode::UnsupportedEncryption);      // fAES
    EXPECT_EQ(decryptError(patched(14, 0x1C)), ErrorCode::UnsupportedEncryption);      // fExternal
    EXPECT_EQ(decryptError(patched(22, 0x660E)), ErrorCode::UnsupportedEncryption);    // AES-128
    EXPECT_EQ(decryptError(patched(26, 0x8003)), ErrorCode::UnsupportedEncryption);    // MD5
    // These key sizes are rejected before any password is tried.
    for (std::uint32_t bits : {8u, 32u, 36u, 44u, 136u, 256u})
        EXPECT_EQ(decryptError(patched(30, bits)), ErrorCode::UnsupportedEncryption) << bits;
    // Valid key sizes only change the key: the password no longer matches.
    for (std::uint32_t bits : {0u, 40u, 64u, 120u})
        EXPECT_EQ(decryptError(patched(30, bits)), ErrorCode::WrongPassword) << bits;
}

TEST(FilePass, InconsistentCryptoApiHeaderIsCorrupt)
{
    const Bytes good = writerFilePass();
    auto patched = [&good](std::size_t at, std::uint32_t value) {
        Bytes data = good;
        ByteWriter(data).patchU32(at, value);
        return streamWithFilePass(data);
    };
    // Offset 10 holds the header size that the parser checks against the record and against its
    // fixed fields.
    EXPECT_EQ(decryptError(patched(10, 200)), ErrorCode::Corrupt);           // header beyond the record
    EXPECT_EQ(decryptError(patched(10, 0xFFFFFFFF)), ErrorCode::Corrupt);
    EXPECT_EQ(decryptError(patched(10, 16)), ErrorCode::Corrupt);            // shorter than its fixed fields
    // The salt size at 140 must be 16; both smaller and larger values are corrupt.
    EXPECT_EQ(decryptError(patched(140, 15)), ErrorCode::Corrupt);           // salt size
    EXPECT_EQ(decryptError(patched(140, 20)), ErrorCode::Corrupt);
    // The verifier hash size at 176 must be 20.
    EXPECT_EQ(decryptError(patched(176, 16)), ErrorCode::Corrupt);           // verifier hash size
    EXPECT_EQ(decryptError(patched(176, 32)), ErrorCode::Corrupt);
}

TEST(FilePass, EveryTruncationIsCorrupt)
{
    const Bytes xorPass = fromHex("0000 7a14 af83");
    Bytes standard = fromHex("0100 0100 0100");
    standard.resize(54);
    // Every prefix shorter than the full data is tried: 6 XOR bytes, 54 standard bytes and 200
    // CryptoAPI bytes, 260 cuts in all.
    for (const Bytes& full : {xorPass, standard, writerFilePass()}) {
        for (std::size_t length = 0; length < full.size(); ++length) {
            const Bytes data(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(decryptError(streamWithFilePass(data)), ErrorCode::Corrupt) << full.size() << " cut at " << length;
        }
    }

    // The record header claims more than the stream holds.
    Bytes stream = streamWithFilePass(writerFilePass());
    // The header still claims 200 data bytes, but only 150 follow it.
    stream.resize(kFilePassOffset + 4 + 150);
    EXPECT_EQ(decryptError(stream), ErrorCode::Corrupt);
    // Now even the four-byte header is cut to three bytes.
    stream.resize(kFilePassOffset + 3);
    EXPECT_EQ(decryptError(stream), ErrorCode::Corrupt);
}

TEST(FilePass, OffsetMustPointAtAFilePass)
{
    const Bytes stream = streamWithFilePass(writerFilePass());
    // Offset 0 is a valid header, but its type is BOF, not FILEPASS.
    EXPECT_EQ(decryptError(stream, 0), ErrorCode::Corrupt);                  // the BOF
    EXPECT_EQ(decryptError(stream, stream.size()), ErrorCode::Corrupt);
    EXPECT_EQ(decryptError(stream, stream.size() + 100), ErrorCode::Corrupt);
}

// ============================================================================
// Encryption round trip
// ============================================================================

RandomSource countingRandom(std::uint8_t start)
{
    // The lambda is mutable, so each call continues the count where the previous one stopped. The
    // byte wraps after 255.
    return [start](std::span<std::uint8_t> out) mutable {
        for (auto& b : out)
            b = start++;
    };
}

struct PlainWorkbook {
    Bytes stream;
    // Each field is the offset of that record's header in stream, set while it is built.
    std::size_t boundSheet = 0;   // header offsets
    std::size_t interfaceHdr = 0;
    std::size_t sheetBof = 0;
    std::size_t longRecord = 0;
};

// Globals with FILEPASS, INTERFACEHDR, CODEPAGE, a record across the first
// 1024-byte boundary, BOUNDSHEET8 and a sheet substream with a CONTINUE.
PlainWorkbook plainWorkbook(std::span<const std::uint8_t> filePass)
{
    PlainWorkbook w;
    // The FILEPASS header lands at 20 again, matching kFilePassOffset.
    Bytes& s = w.stream;
    appendRecord(s, 0x0809, bofData(0x0005));
    appendRecord(s, 0x002F, filePass);
    w.interfaceHdr = s.size();
    // INTERFACEHDR and CODEPAGE both hold 0x04b0, which is 1200.
    appendRecord(s, 0x00E1, fromHex("b004"));
    appendRecord(s, 0x0042, fromHex("b004"));
    // The record starts at 20 + 204 + 6 + 6 = 236, so its 900 data bytes span 240 to 1140 and
    // cross offset 1024.
    w.longRecord = s.size();
    Bytes filler(900);
    for (std::size_t i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<std::uint8_t>(i * 7);
    appendRecord(s, 0x00FC, filler);
    w.boundSheet = s.size();
    // The position is written as zero here and patched once the sheet BOF's offset is known. The
    // name has six one-byte characters.
    appendRecord(s, 0x0085, fromHex("00000000 0000 0600 536865657431"));
    appendRecord(s, 0x000A, {});
    w.sheetBof = s.size();
    // The +4 skips the header to reach the position field at the start of the data.
    ByteWriter(s).patchU32(w.boundSheet + 4, static_cast<std::uint32_t>(w.sheetBof));
    appendRecord(s, 0x0809, bofData(0x0010));
    appendRecord(s, 0x0203, fromHex("0000 0000 0f00 000000000000f03f"));
    appendRecord(s, 0x003C, fromHex("0102030405"));
    appendRecord(s, 0x000A, {});
    return w;
}

TEST(StreamEncryptor, FilePassLayout)
{
    const StreamEncryptor encryptor(kPassword, countingRandom(0x40));
    // The FILEPASS data is fixed when the encryptor is built, so it can be placed in a stream
    // before encrypt is called.
    const Bytes& f = encryptor.filePassData();
    ASSERT_EQ(f.size(), 200u);
    EXPECT_EQ(toHex(std::span(f).first(46)),
              "0100040002000c0000007e0000000c0000000000000001680000048000008000000001000000000000000000"
              "0000");
    // Bytes 46 to 140 hold 47 UTF-16 units, the provider name plus a terminating zero.
    ByteReader csp(std::span<const std::uint8_t>(f).subspan(46, 94));
    EXPECT_EQ(readChars(csp, 47, true), QStringLiteral("Microsoft Enhanced Cryptographic Provider v1.0") + QChar(0));
    EXPECT_EQ(toHex(std::span(f).subspan(140, 4)), "10000000");
    // The salt is the first 16 random bytes, so countingRandom(0x40) gives 0x40 to 0x4f.
    EXPECT_EQ(toHex(std::span(f).subspan(144, 16)), "404142434445464748494a4b4c4d4e4f");   // first random bytes
    EXPECT_EQ(toHex(std::span(f).subspan(176, 4)), "14000000");

    // The encrypted verifier is the next 16 random bytes under key(0).
    crypto::Salt salt;
    std::copy_n(f.begin() + 144, 16, salt.begin());
    const auto h0 = crypto::cryptoApiBaseHash(salt, crypto::rc4PasswordBytes(kPassword));
    Bytes verifier(f.begin() + 160, f.begin() + 176);
    crypto::Rc4BlockCipher(crypto::Rc4Variant::CryptoApi, h0).apply(verifier, 0);
    // The next 16 random bytes, 0x50 to 0x5f, are the verifier, stored encrypted at offset 0 with
    // key block 0.
    EXPECT_EQ(toHex(verifier), "505152535455565758595a5b5c5d5e5f");
    EXPECT_TRUE(crypto::cryptoApiCheckVerifier(h0, 128, std::span<const std::uint8_t, 16>(f.data() + 160, 16),
                                               std::span<const std::uint8_t, 20>(f.data() + 180, 20)));
}

TEST(StreamEncryptor, RoundTripKeepsHeadersAndPlainFields)
{
    const StreamEncryptor encryptor(kPassword, countingRandom(1));
    const PlainWorkbook w = plainWorkbook(encryptor.filePassData());
    ASSERT_GT(w.stream.size(), 1100u);
    Bytes stream = w.stream;
    ASSERT_TRUE(encryptor.encrypt(stream).ok());
    ASSERT_EQ(stream.size(), w.stream.size());

    // Everything up to the end of FILEPASS, all headers, INTERFACEHDR, the
    // sheet BOF and lbPlyPos stay; all other data changes.
    const std::size_t afterFilePass = kFilePassOffset + 4 + 200;
    EXPECT_TRUE(std::equal(w.stream.begin(), w.stream.begin() + afterFilePass, stream.begin()));
    for (const Record& r : walkRecords(w.stream)) {
        if (r.offset < afterFilePass)
            continue;
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(stream[r.offset], w.stream[r.offset]);
        EXPECT_EQ(std::memcmp(stream.data() + r.offset, w.stream.data() + r.offset, 4), 0);
        // BOF and INTERFACEHDR data stay wholly plain, and BOUNDSHEET8 keeps its four-byte
        // position. All other data bytes are encrypted.
        const std::size_t plain = r.type == 0x00E1 || r.type == 0x0809 ? r.data.size() : r.type == 0x0085 ? 4 : 0;
        const std::size_t at = r.offset + 4;
        EXPECT_EQ(std::memcmp(stream.data() + at, w.stream.data() + at, plain), 0);
        std::size_t changed = 0;
        for (std::size_t i = plain; i < r.data.size(); ++i)
            changed += stream[at + i] != w.stream[at + i];
        // Up to 8 encrypted bytes may equal their plain value by chance.
        EXPECT_GE(changed + 8, r.data.size() - plain);   // a byte may encrypt to itself by chance
        if (r.data.size() > plain) {
            EXPECT_GT(changed, 0u);
        }
    }

    Bytes decrypted = stream;
    // A wrong candidate comes first, so the reported password must be the second.
    auto outcome = decryptWorkbookStream(decrypted, kFilePassOffset, {QStringLiteral("nope"), kPassword});
    ASSERT_TRUE(outcome.ok()) << outcome.error().detail;
    EXPECT_EQ(outcome->scheme, EncryptionScheme::Rc4CryptoApi);
    EXPECT_EQ(outcome->password, kPassword);
    EXPECT_EQ(decrypted, w.stream);

    Bytes wrong = stream;
    // The same stream with a wrongly cased password is refused.
    EXPECT_EQ(decryptWorkbookStream(wrong, kFilePassOffset, {QStringLiteral("Password")}).error().code,
              ErrorCode::WrongPassword);
}

TEST(StreamEncryptor, SameRandomGivesSameBytes)
{
    auto encrypted = [](RandomSource random, const QString& password) {
        const StreamEncryptor encryptor(password, random);
        Bytes stream = plainWorkbook(encryptor.filePassData()).stream;
        EXPECT_TRUE(encryptor.encrypt(stream).ok());
        return stream;
    };
    // The same random start and password give identical output; changing either one changes it.
    const Bytes first = encrypted(countingRandom(7), kPassword);
    EXPECT_EQ(encrypted(countingRandom(7), kPassword), first);
    EXPECT_NE(encrypted(countingRandom(8), kPassword), first);
    EXPECT_NE(encrypted(countingRandom(7), QStringLiteral("passwort")), first);
}

TEST(StreamEncryptor, CutRecordsAndPaddingAtTheEnd)
{
    const StreamEncryptor encryptor(kPassword, countingRandom(3));
    Bytes plain = plainWorkbook(encryptor.filePassData()).stream;
    // Pads to the next multiple of 4096. A stream that already ends on a multiple would gain a
    // full 4096 zero bytes.
    plain.insert(plain.end(), 4096 - plain.size() % 4096, 0);   // zero padding, as Excel pads
    const std::size_t padded = plain.size();
    // Then a record whose header claims 100 bytes of which only 10 exist.
    appendRecord(plain, 0x0204, Bytes(100, 0x55));
    // Only 10 of the 100 claimed data bytes remain.
    plain.resize(padded + 4 + 10);

    Bytes stream = plain;
    ASSERT_TRUE(encryptor.encrypt(stream).ok());
    // The last 100 padding bytes are still zero after encryption, so the padding is not encrypted.
    EXPECT_TRUE(std::all_of(stream.begin() + padded - 100, stream.begin() + padded, [](std::uint8_t b) { return b == 0; }));
    // The 10 remaining bytes of the cut record are encrypted.
    EXPECT_NE(Bytes(stream.begin() + padded + 4, stream.end()), Bytes(10, 0x55));
    ASSERT_TRUE(decryptWorkbookStream(stream, kFilePassOffset, {kPassword}).ok());
    EXPECT_EQ(stream, plain);

    // One to three stray bytes after the last record.
    for (std::size_t extra = 1; extra < 4; ++extra) {
        Bytes odd = plainWorkbook(encryptor.filePassData()).stream;
        odd.insert(odd.end(), extra, 0xAB);
        const Bytes expected = odd;
        ASSERT_TRUE(encryptor.encrypt(odd).ok());
        EXPECT_TRUE(std::equal(odd.end() - static_cast<std::ptrdiff_t>(extra), odd.end(), expected.end() - static_cast<std::ptrdiff_t>(extra)));
        ASSERT_TRUE(decryptWorkbookStream(odd, kFilePassOffset, {kPassword}).ok());
        EXPECT_EQ(odd, expected);
    }
}

TEST(StreamEncryptor, ALargeStreamIsEncryptedInPartsAsByOneCipher)
{
    const StreamEncryptor encryptor(kPassword, countingRandom(9));
    Bytes plain = plainWorkbook(encryptor.filePassData()).stream;
    // Records of every size up to the largest, so that parts start anywhere in a block.
    for (std::size_t i = 0; plain.size() < 3 * 1024 * 1024; ++i) {
        Bytes data((i * 977) % 8225);
        for (std::size_t j = 0; j < data.size(); ++j)
            data[j] = static_cast<std::uint8_t>(i + j * 31);
        appendRecord(plain, i % 5 == 0 ? 0x003C : 0x00FD, data);
    }
    appendRecord(plain, 0x0204, Bytes(100, 0x55));
    // Of the last record's 100 claimed bytes, only 40 remain.
    plain.resize(plain.size() - 60);  // the last record cut short

    Bytes stream = plain;
    ASSERT_TRUE(encryptor.encrypt(stream).ok());

    // The same records through one cipher, front to back.
    const Bytes& filePass = encryptor.filePassData();
    crypto::Salt salt;
    std::copy_n(filePass.begin() + 144, 16, salt.begin());
    crypto::Rc4BlockCipher one(crypto::Rc4Variant::CryptoApi, crypto::cryptoApiBaseHash(salt, crypto::rc4PasswordBytes(kPassword)));
    Bytes expected = plain;
    // A reference pass walks the records after FILEPASS, applies the cipher at each encrypted
    // part's absolute offset, and clips the cut last record to the bytes that exist.
    for (std::size_t pos = kFilePassOffset + 4 + filePass.size(); pos + 4 <= expected.size();) {
        const std::uint16_t type = expected[pos] | expected[pos + 1] << 8;
        const std::size_t size = expected[pos + 2] | expected[pos + 3] << 8;
        const std::size_t plainBytes = type == 0x00E1 || type == 0x0809 ? size : type == 0x0085 ? 4 : 0;
        const std::size_t available = std::min(size, expected.size() - pos - 4);
        if (plainBytes < available)
            one.apply(std::span(expected).subspan(pos + 4 + plainBytes, available - plainBytes), pos + 4 + plainBytes);
        pos += 4 + size;
    }
    // This plain comparison avoids printing megabytes of bytes on failure.
    EXPECT_TRUE(stream == expected);

    // Skipped records (every seventh run of three) stay as they are; the
    // others, cut into parts across the gaps, are decrypted.
    std::vector<StreamRange> skipped;
    std::size_t index = 0;
    for (std::size_t pos = kFilePassOffset + 4 + filePass.size(); pos + 4 <= stream.size(); ++index) {
        const std::size_t end = std::min(stream.size(), pos + 4 + (stream[pos + 2] | stream[pos + 3] << 8));
        // Records whose index % 7 is 0, 1 or 2 are skipped, and adjacent skipped records merge
        // into one range.
        if (index % 7 < 3) {
            if (!skipped.empty() && skipped.back().end == pos)
                skipped.back().end = end;
            else
                skipped.push_back({pos, end});
        }
        pos = end;
    }
    Bytes partly = stream;
    // Decryption leaves the skipped ranges encrypted and still decrypts the rest correctly at
    // their absolute offsets.
    ASSERT_TRUE(decryptWorkbookStream(partly, kFilePassOffset, {kPassword}, skipped).ok());
    Bytes partlyExpected = plain;
    for (const StreamRange& range : skipped)
        std::copy(stream.begin() + range.begin, stream.begin() + range.end, partlyExpected.begin() + range.begin);
    EXPECT_TRUE(partly == partlyExpected);

    ASSERT_TRUE(decryptWorkbookStream(stream, kFilePassOffset, {kPassword}).ok());
    EXPECT_TRUE(stream == plain);
}

TEST(StreamEncryptor, RejectsStreamsWithoutItsFilePass)
{
    const StreamEncryptor encryptor(kPassword, countingRandom(0));
    const Bytes good = plainWorkbook(encryptor.filePassData()).stream;

    // Dropping the first 20 bytes removes the BOF, so the stream starts at FILEPASS.
    Bytes noBof(good.begin() + 20, good.end());
    EXPECT_EQ(encryptor.encrypt(noBof).error().code, ErrorCode::InvalidContent);

    Bytes sheetBof = good;
    // Byte 6 is the low byte of the BOF's type field (4 header bytes plus the 2-byte first field).
    sheetBof[6] = 0x10;   // BOF dt: worksheet
    EXPECT_EQ(encryptor.encrypt(sheetBof).error().code, ErrorCode::InvalidContent);

    Bytes noFilePass;
    appendRecord(noFilePass, 0x0809, bofData(0x0005));
    appendRecord(noFilePass, 0x0042, fromHex("b004"));
    appendRecord(noFilePass, 0x000A, {});
    const Bytes noFilePassCopy = noFilePass;
    EXPECT_EQ(encryptor.encrypt(noFilePass).error().code, ErrorCode::InvalidContent);
    // A refused stream is left unchanged.
    EXPECT_EQ(noFilePass, noFilePassCopy);

    const StreamEncryptor other(kPassword, countingRandom(1));
    Bytes foreign = plainWorkbook(other.filePassData()).stream;
    // A FILEPASS from another encryptor, with a different salt, is refused: encrypt requires its
    // own FILEPASS data.
    EXPECT_EQ(encryptor.encrypt(foreign).error().code, ErrorCode::InvalidContent);

    // The first 100 bytes end partway through the 200-byte FILEPASS data.
    Bytes cut(good.begin(), good.begin() + 100);   // FILEPASS cut short
    EXPECT_EQ(encryptor.encrypt(cut).error().code, ErrorCode::InvalidContent);

    Bytes empty;
    EXPECT_EQ(encryptor.encrypt(empty).error().code, ErrorCode::InvalidContent);
}

TEST(SystemRandom, FillsTheWholeBuffer)
{
    const RandomSource random = systemRandom();
    // 4099 bytes is an odd length, so the check covers a fill that cannot be split into equal
    // larger words.
    Bytes a(4099, 0);
    Bytes b(4099, 0);
    random(a);
    random(b);
    // Two fills from the same source must differ.
    EXPECT_NE(a, b);
    // 4099 zero bytes from a working source are out of the question; check the tail too.
    EXPECT_TRUE(std::any_of(a.end() - 64, a.end(), [](std::uint8_t x) { return x != 0; }));
}

} // namespace
} // namespace quadrilo::xls
