/*
 * Parses a BIFF8 Workbook stream into a Workbook. Every public read function ends in readStream,
 * which finds FILEPASS, decrypts the stream in place, then runs WorkbookParser. The parser reads
 * the globals (fonts, formats, XFs, the sheet directory, shared strings, names) through
 * RecordStream and ChunkReader, builds the style table, then reads each worksheet from its
 * BOUNDSHEET offset, on two threads for large streams. Worksheets that readAtOnce refuses are read
 * in the background into their own Sheet and only placed into the workbook by
 * SheetsReadLater::finish. RowBlockTracker optionally copies each sheet's row blocks and shared
 * strings for a writer that reuses them.
 */
#include "xls/Reader.h"

#include "xls/ByteReader.h"
#include "xls/CompoundFile.h"
#include "xls/NumberFormats.h"
#include "xls/RecordTypes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

// decodeChars copies UTF-16LE bytes straight into a QString and decodeRk reinterprets bits as a
// double, both of which only give the right values on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the BIFF reader assumes a little-endian host");

namespace quadrilo::xls {
namespace {

// parseGlobals refuses a BOUNDSHEET beyond this count with TooLarge.
constexpr std::size_t kMaxSheets = 256;

// data views the stream itself, so a Record is valid only as long as the stream's bytes are.
struct Record {
    std::uint16_t type = 0;
    std::size_t offset = 0;               // of the header in the stream
    std::span<const std::uint8_t> data;
};

// Walks the record headers of the stream from a given offset, passing over
// the skipped ranges (sorted, whole records).
class RecordStream {
public:
    // m_nextSkip is the first skipped range ending after start, found by binary search since the
    // ranges are sorted: ranges [0,10) and [20,30) with start 15 give index 1.
    RecordStream(std::span<const std::uint8_t> stream, std::size_t start, std::span<const StreamRange> skipped = {})
        : m_stream(stream), m_pos(start), m_skipped(skipped)
    {
        m_nextSkip = static_cast<std::size_t>(
            std::lower_bound(skipped.begin(), skipped.end(), start, [](const StreamRange& r, std::size_t at) { return r.end <= at; })
            - skipped.begin());
    }

    // False at the end of the stream; sets truncated() when a record is cut.
    bool next(Record& record)
    {
        // Each skipped range that begins at or before the position is jumped over; max keeps the
        // position from moving back over a range that ended before it.
        while (m_nextSkip < m_skipped.size() && m_skipped[m_nextSkip].begin <= m_pos) {
            m_pos = std::max(m_pos, m_skipped[m_nextSkip].end);
            ++m_nextSkip;
        }
        // Fewer than 4 bytes left means no header fits, which is a plain end rather than a cut
        // record; the size check first keeps size - 4 from wrapping around.
        if (m_stream.size() < 4 || m_pos > m_stream.size() - 4)
            return false;
        const std::uint16_t type = static_cast<std::uint16_t>(m_stream[m_pos] | (m_stream[m_pos + 1] << 8));
        const std::size_t size = static_cast<std::size_t>(m_stream[m_pos + 2] | (m_stream[m_pos + 3] << 8));
        // The length runs past the stream's end: next() stops and truncated() lets callers tell
        // this from a clean end.
        if (size > m_stream.size() - m_pos - 4) {
            m_truncated = true;
            return false;
        }
        record.type = type;
        record.offset = m_pos;
        record.data = m_stream.subspan(m_pos + 4, size);
        m_pos += 4 + size;
        return true;
    }

    // Reads the next header's type without moving, ignoring skipped ranges; 0xFFFF when no header
    // fits, which ends the CONTINUE-collecting loops.
    std::uint16_t peekType() const
    {
        if (m_stream.size() < 4 || m_pos > m_stream.size() - 4)
            return 0xFFFF;
        return static_cast<std::uint16_t>(m_stream[m_pos] | (m_stream[m_pos + 1] << 8));
    }

    bool truncated() const { return m_truncated; }
    std::size_t position() const { return m_pos; }

private:
    std::span<const std::uint8_t> m_stream;
    std::size_t m_pos;
    std::span<const StreamRange> m_skipped;
    std::size_t m_nextSkip = 0;
    bool m_truncated = false;
};

// Without highByte each byte is one Latin-1 character; with it, two bytes form one UTF-16 unit and
// an odd trailing byte is dropped by the division.
QString decodeChars(std::span<const std::uint8_t> bytes, bool highByte)
{
    if (!highByte)
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QString text(static_cast<qsizetype>(bytes.size() / 2), Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), (bytes.size() / 2) * 2);
    return text;
}

// A string split over a record and its CONTINUE records (SST, STRING).
class ChunkReader {
public:
    // Each chunk is one record's data, the first record followed by its CONTINUEs; reads run
    // across chunk ends.
    explicit ChunkReader(std::vector<std::span<const std::uint8_t>> chunks) : m_chunks(std::move(chunks)) {}

    struct Position {
        std::uint32_t chunk = 0;
        std::uint32_t offset = 0;
    };
    // Narrowed to 32 bits so m_sstAt can hold one small entry per shared string for a later
    // seek().
    Position position() const { return {static_cast<std::uint32_t>(m_chunk), static_cast<std::uint32_t>(m_pos)}; }
    // Clears failed so a lookup after an earlier failed read can still succeed.
    void seek(Position at)
    {
        m_chunk = at.chunk;
        m_pos = at.offset;
        m_failed = false;
    }

    bool failed() const { return m_failed; }
    // settle() first, so a chunk that is used up or empty does not count as remaining data.
    bool atEnd()
    {
        settle();
        return m_chunk >= m_chunks.size();
    }

    // A used-up chunk is left for the next, so multi-byte values may straddle records; past the
    // last chunk failed is set and 0 is returned.
    std::uint8_t u8()
    {
        settle();
        if (m_chunk >= m_chunks.size()) {
            m_failed = true;
            return 0;
        }
        return m_chunks[m_chunk][m_pos++];
    }
    std::uint16_t u16()
    {
        // Read into a separate variable because the two u8() calls inside one expression would be
        // unsequenced, leaving the byte order unspecified.
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32()
    {
        const std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }
    // Skips across chunk ends; running out of chunks sets failed, and a reader that already failed
    // skips nothing.
    void skip(std::size_t n)
    {
        while (n > 0 && !m_failed) {
            settle();
            if (m_chunk >= m_chunks.size()) {
                m_failed = true;
                return;
            }
            const std::size_t take = std::min(n, m_chunks[m_chunk].size() - m_pos);
            m_pos += take;
            n -= take;
        }
    }

    // cch characters; a chunk boundary inside them starts with a new flags
    // byte. Without decode they are passed over.
    QString chars(std::size_t cch, bool highByte, bool decode = true)
    {
        QString result;
        // With cch 5 and three one-byte characters left in a chunk, three are taken; the next
        // chunk's flags byte 0x01 then makes the remaining two characters read as four bytes.
        while (cch > 0 && !m_failed) {
            if (m_pos >= currentSize()) {
                if (m_chunk + 1 >= m_chunks.size()) {
                    m_failed = true;
                    break;
                }
                ++m_chunk;
                m_pos = 0;
                // An empty chunk carries no flags byte; the loop moves on to the next chunk.
                if (m_chunks[m_chunk].empty())
                    continue;
                // The characters go on in the next record, after a new flags byte.
                highByte = (m_chunks[m_chunk][m_pos++] & 0x01) != 0;
                continue;
            }
            const std::size_t width = highByte ? 2 : 1;
            const std::size_t available = (currentSize() - m_pos) / width;
            // Only one byte is left while two-byte characters are expected.
            if (available == 0) {
                m_failed = true;   // a character cut in half
                break;
            }
            const std::size_t take = std::min(cch, available);
            if (decode) {
                const QString part = decodeChars(m_chunks[m_chunk].subspan(m_pos, take * width), highByte);
                // The first piece becomes the result directly; later pieces are appended.
                if (result.isEmpty())
                    result = part;
                else
                    result += part;
            }
            m_pos += take * width;
            cch -= take;
        }
        return result;
    }

private:
    // Past the last chunk the size is 0, so chars() sees the current chunk as exhausted.
    std::size_t currentSize() const { return m_chunk < m_chunks.size() ? m_chunks[m_chunk].size() : 0; }
    // Moves over every chunk that is used up or empty, so m_chunk may end past the last chunk.
    void settle()
    {
        while (m_chunk < m_chunks.size() && m_pos >= m_chunks[m_chunk].size()) {
            ++m_chunk;
            m_pos = 0;
        }
    }

    std::vector<std::span<const std::uint8_t>> m_chunks;
    std::size_t m_chunk = 0;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// XLUnicodeRichExtendedString from a chunked reader (SST entries, STRING);
// without decode it is passed over.
QString readRichString(ChunkReader& in, std::size_t cch, bool& rich, bool decode = true)
{
    // Layout: flags, a run count when bit 0x08 is set, an extension size when 0x04 is set, the
    // characters, then 4 bytes per run and the extension, both skipped. With 3 runs and an
    // extension of 10 it skips 12 then 10 bytes. rich is only ever set, so it gathers over a whole
    // table.
    const std::uint8_t flags = in.u8();
    std::uint16_t runs = 0;
    std::uint32_t extSize = 0;
    if (flags & 0x08)
        runs = in.u16();
    if (flags & 0x04)
        extSize = in.u32();
    QString text = in.chars(cch, (flags & 0x01) != 0, decode);
    if (runs > 0)
        rich = true;
    in.skip(std::size_t(runs) * 4);
    in.skip(extSize);
    return text;
}

// XLUnicodeString / ShortXLUnicodeString inside one record.
QString readString(ByteReader& in, bool shortLength)
{
    // shortLength selects the 8-bit count, as for FONT and BOUNDSHEET names; otherwise the count
    // is 16 bits, as for LABEL and HEADER.
    const std::size_t cch = shortLength ? in.u8() : in.u16();
    const std::uint8_t flags = in.u8();
    std::uint16_t runs = 0;
    std::uint32_t extSize = 0;
    if (flags & 0x08)
        runs = in.u16();
    if (flags & 0x04)
        extSize = in.u32();
    const bool highByte = (flags & 0x01) != 0;
    const auto bytes = in.bytes(cch * (highByte ? 2 : 1));
    // A short record gives an empty string; callers check in.failed() themselves.
    if (in.failed())
        return {};
    QString text = decodeChars(bytes, highByte);
    in.skip(std::size_t(runs) * 4 + extSize);
    return text;
}

// FORMAT's XLUnicodeString, as much of it as the record holds; a cut inside
// quotes, brackets or after an escape drops that unfinished part. Nothing
// when no character is left of a cut string.
std::optional<QString> readFormatString(ByteReader& in)
{
    // The run and extension counts are skipped without their data, since nothing after the
    // characters is read.
    const std::size_t cch = in.u16();
    const std::uint8_t flags = in.u8();
    if (flags & 0x08)
        in.skip(2);
    if (flags & 0x04)
        in.skip(4);
    if (in.failed())
        return std::nullopt;
    const bool highByte = (flags & 0x01) != 0;
    const std::size_t width = highByte ? 2 : 1;
    // Only whole characters are kept: cch 10 with two-byte characters and 7 bytes left gives 3
    // characters.
    const std::size_t available = std::min(cch, in.remaining() / width);
    QString text = decodeChars(in.bytes(available * width), highByte);
    if (available == cch)
        return text;
    // whole is the end of the last complete token. For a cut 0.00"ab the quote has no closing
    // quote, so the loop stops at position 4 and 0.00 is kept; a trailing lone backslash is
    // dropped the same way.
    qsizetype whole = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        qsizetype next = i + 1;
        if (c == u'"' || c == u'[') {
            const qsizetype close = text.indexOf(c == u'"' ? u'"' : u']', i + 1);
            if (close < 0)
                break;
            next = close + 1;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            if (i + 1 >= text.size())
                break;
            next = i + 2;
        }
        whole = i = next;
    }
    text.truncate(whole);
    // An empty result makes the caller ignore the record, so formatAt falls back to the built-in
    // format for that id.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The built-in code LibreOffice's "Excel_BuiltIn_" names stand for; 0xFF
// for any other name.
std::uint8_t officeBuiltInCode(const QString& name)
{
    // Compared case-insensitively; the codes are those parseName keeps (0x06, 0x07) or reports as
    // an autofilter (0x0D).
    static const std::pair<const char*, std::uint8_t> kNames[] = {
        {"Excel_BuiltIn_Print_Area", 0x06}, {"Excel_BuiltIn_Print_Titles", 0x07}, {"Excel_BuiltIn__FilterDatabase", 0x0D}};
    for (const auto& [known, code] : kNames)
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return code;
    return 0xFF;
}

// Bit 1 set: the upper 30 bits are a signed integer, shifted arithmetically. Bit 1 clear: they are
// the high bits of a double whose low 32 bits are zero. Bit 0 then divides by 100, so 0x1F7 (125
// shifted left by 2, both flags set) decodes to 1.25.
double decodeRk(std::uint32_t rk)
{
    double value;
    if (rk & 0x02)
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    else
        value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    if (rk & 0x01)
        value /= 100.0;
    return value;
}

// An XF record's fields as stored, kept until buildStyles resolves the font and format; bit 0x0004
// of protection marks a style XF there.
struct RawXf {
    std::uint16_t font = 0;
    std::uint16_t format = 0;
    std::uint16_t protection = 0;
    std::uint8_t alignment = 0;
    std::uint8_t rotation = 0;
    std::uint8_t indentFlags = 0;
    std::uint32_t borderLines = 0;
    std::uint32_t borderColors = 0;
    std::uint16_t fillColors = 0;
};

// One BOUNDSHEET; parse() reads only type 0 and records types 2, 1 and 6 and any other as dropped
// content.
struct BoundSheet {
    QString name;
    std::uint32_t offset = 0;
    std::uint8_t visibility = 0;
    std::uint8_t type = 0;
    int modelIndex = -1;   // index in Workbook::sheets, -1 when dropped
};

// A print area (code 0x06) or print titles (any other kept code) for one sheet, applied by
// applyNames.
struct BuiltInName {
    std::uint8_t code = 0;
    int sheet = 0;   // 1-based BOUNDSHEET index
    std::vector<CellRange> areas;
};

// Tags the error with the record's type and header offset.
Error corrupt(std::string what, const Record& r) { return Error::make(ErrorCode::Corrupt, std::move(what), r.type, r.offset); }

// Follows the row blocks of a sheet as they are read, for a writer that
// keeps them as they are. A block counts only when it holds nothing but the
// ROW records and plain cells of its own 32 rows and ends in a DBCELL that
// points back to its first ROW; the sheet's blocks count only when no cell
// lies outside such a block.
class RowBlockTracker {
public:
    // sharedStrings: the size of the table; a cell past it is a damaged
    // file's, which the parse refuses.
    void see(const Record& r, std::size_t sharedStrings)
    {
        if (!m_valid)
            return;
        // ROW and every plain cell record start with the row; a record too short for it gives -1,
        // which fails the checks below.
        const auto rowOf = [&r] { return r.data.size() >= 2 ? int(r.data[0] | (r.data[1] << 8)) : -1; };
        switch (r.type) {
        case rt::Row: {
            const int row = rowOf();
            // The first ROW after a closed block opens one at its offset; with 32 rows per block,
            // row 70 opens block 2.
            if (!m_open) {
                m_open = true;
                m_start = r.offset;
                m_number = row / kRowsPerBlock;
            }
            // Each further ROW must belong to the same block, otherwise tracking stops for the
            // whole sheet.
            m_valid = row >= 0 && row / kRowsPerBlock == m_number;
            return;
        }
        case rt::LabelSst:
            if (r.data.size() >= 10) {
                // The shared string index; counting its uses per index tells the writer which
                // strings the copied blocks depend on.
                const std::uint32_t index = r.data[6] | (r.data[7] << 8) | (r.data[8] << 16) | (std::uint32_t(r.data[9]) << 24);
                if (index >= sharedStrings) {
                    m_valid = false;
                    return;
                }
                if (index >= m_textUses.size())
                    m_textUses.resize(std::max<std::size_t>(index + 1, m_textUses.size() * 2));
                ++m_textUses[index];
            }
            // LABELSST then takes the same row check as the other plain cells.
            [[fallthrough]];
        case rt::Rk:
        case rt::Number:
        case rt::MulRk:
        case rt::Blank:
        case rt::MulBlank:
        case rt::BoolErr: {
            const int row = rowOf();
            // A cell is kept only inside an open block and within that block's rows.
            m_valid = m_open && row >= 0 && row / kRowsPerBlock == m_number;
            return;
        }
        case rt::DbCell:
            // The DBCELL's first 4 bytes must give the distance back to the block's first ROW, and
            // block numbers must rise, so a repeated or backward block stops tracking.
            if (!m_open || r.data.size() < 4
                || (r.data[0] | (r.data[1] << 8) | (r.data[2] << 16) | (std::uint32_t(r.data[3]) << 24)) != r.offset - m_start
                || (!m_blocks.empty() && m_blocks.back().first >= m_number)) {
                m_valid = false;
                return;
            }
            // The block spans from its first ROW header through the end of the DBCELL.
            m_blocks.emplace_back(m_number, StreamRange{m_start, r.offset + 4 + r.data.size()});
            m_open = false;
            return;
        // Formula and inline-text cells make the sheet's blocks unusable for the writer.
        case rt::Formula:
        case rt::Formula4:
        case rt::Label:
        case rt::RString:
        case rt::String:
            m_valid = false;
            return;
        default:
            // Other records are allowed between blocks but end tracking inside an open one.
            m_valid = m_valid && !m_open;
            return;
        }
    }

    // The blocks by number, copied from the stream; empty when the sheet's
    // do not count.
    std::vector<std::vector<std::uint8_t>> takeBlocks(std::span<const std::uint8_t> stream) const
    {
        // Indexed by block number; gaps stay empty, so blocks 0 and 3 give four entries with 1 and
        // 2 empty.
        std::vector<std::vector<std::uint8_t>> blocks;
        if (!counts())
            return blocks;
        blocks.resize(std::size_t(m_blocks.back().first) + 1);
        for (const auto& [number, range] : m_blocks)
            blocks[std::size_t(number)].assign(stream.begin() + std::ptrdiff_t(range.begin), stream.begin() + std::ptrdiff_t(range.end));
        return blocks;
    }

    // Adds the shared strings the blocks take to textUses.
    void addTextUses(std::vector<std::uint32_t>& textUses) const
    {
        // Only counted when the blocks are kept, so strings of discarded blocks add nothing.
        if (!counts())
            return;
        if (textUses.size() < m_textUses.size())
            textUses.resize(m_textUses.size());
        for (std::size_t i = 0; i < m_textUses.size(); ++i)
            textUses[i] += m_textUses[i];
    }

    // At least one block, none left open, and no record that broke the rules.
    bool counts() const { return m_valid && !m_open && !m_blocks.empty(); }

private:
    bool m_valid = true;
    bool m_open = false;
    std::size_t m_start = 0;
    int m_number = 0;
    std::vector<std::pair<int, StreamRange>> m_blocks;
    std::vector<std::uint32_t> m_textUses;
};

// Streams from this size on have their sheets read on two threads.
constexpr std::size_t kParallelReadSize = std::size_t(1) << 20;
// Bytes of slots a thread counts on its own before adding them to m_slotBytes.
constexpr std::size_t kBudgetStep = 64 * 1024;

// Holds views of the stream and a reference to the workbook, both of which must outlive it;
// threads started by parse() or startLater() use its members until joined.
class WorkbookParser {
public:
    // Keeping row blocks hands the decoded m_sst to the writer and checks LABELSST against its
    // size, so it turns strings on demand off.
    WorkbookParser(std::span<const std::uint8_t> stream, Workbook& out, SheetReadCallback sheetRead,
                   std::span<const StreamRange> skipped, StoredRowBlocks* rowBlocks, bool stringsOnDemand)
        : m_stream(stream), m_book(out), m_sheetRead(std::move(sheetRead)), m_skipped(skipped), m_rowBlocks(rowBlocks),
          m_stringsOnDemand(stringsOnDemand && !rowBlocks)
    {
    }

    // Reads the globals and the worksheets; the worksheets that readAtOnce
    // refuses are left to startLater() and finishLater().
    Status parse(const std::function<bool(const QString&)>* readAtOnce = nullptr)
    {
        // The globals come first: sheets need the styles, shared strings and the BOUNDSHEET list.
        if (auto s = parseGlobals(); !s)
            return s;
        for (auto& bs : m_sheets) {
            if (bs.type == 2) {
                m_book.dropped |= DroppedContent::Charts;
                continue;
            }
            if (bs.type == 1 || bs.type == 6) {
                m_book.dropped |= DroppedContent::Macros;
                continue;
            }
            if (bs.type != 0) {
                m_book.dropped |= DroppedContent::OtherStreams;
                continue;
            }
            // Two BOUNDSHEETs at one offset would read the same records into two sheets, so the
            // file is refused.
            if (!m_sheetOffsets.insert(bs.offset).second)
                return Error::make(ErrorCode::Corrupt, "two sheets at the same offset", rt::BoundSheet, bs.offset);
            // m_sheets is not resized after parseGlobals, so the BoundSheet pointers kept in
            // m_worksheets stay valid.
            bs.modelIndex = static_cast<int>(m_book.sheets.size());
            Sheet& sheet = m_book.sheets.emplace_back();
            sheet.name = bs.name;
            // Visibility was masked to 2 bits; value 3 is read as Hidden.
            sheet.visibility = bs.visibility <= 2 ? static_cast<SheetVisibility>(bs.visibility) : SheetVisibility::Hidden;
            m_worksheets.push_back(&bs);
        }
        // Outcomes and read-later flags are indexed like Workbook::sheets, one slot per worksheet.
        m_outcomes.resize(m_worksheets.size());
        m_readLater.assign(m_worksheets.size(), false);
        if (m_rowBlocks)
            m_rowBlocks->blocks.resize(m_worksheets.size());
        std::vector<std::size_t> atOnce;
        for (std::size_t i = 0; i < m_worksheets.size(); ++i) {
            // A refused sheet gets its own Sheet with name and visibility, so its later parse
            // fills that Sheet and never touches m_book.
            if (readAtOnce && *readAtOnce && !(*readAtOnce)(m_worksheets[i]->name)) {
                m_readLater[i] = true;
                m_outcomes[i].laterSheet.emplace();
                m_outcomes[i].laterSheet->name = m_book.sheets[i].name;
                m_outcomes[i].laterSheet->visibility = m_book.sheets[i].visibility;
                m_later.push_back(i);
            } else {
                atOnce.push_back(i);
            }
        }
        // A large workbook's sheets are read on two threads; what a caller
        // looks at sheet by sheet, and strings decoded on demand, one by one.
        if (!m_sheetRead && !m_stringsOnDemand && atOnce.size() > 1 && m_stream.size() >= kParallelReadSize
            && std::thread::hardware_concurrency() > 1) {
            // Each thread takes the next sheet index until the list runs out, so the two share the
            // sheets without a fixed split.
            std::atomic<std::size_t> next = 0;
            const auto work = [&] {
                for (std::size_t k = next++; k < atOnce.size(); k = next++)
                    parseOne(atOnce[k]);
            };
            {
                // When no thread can be started, the calling thread reads every sheet alone; the
                // jthread joins at the end of the block, so all outcomes are complete before they
                // are taken.
                std::optional<std::jthread> helper;
                try {
                    helper.emplace(work);
                } catch (const std::system_error&) {
                }
                work();
            }
            // Outcomes are taken in sheet order, so the error of the first failing sheet is the
            // one returned.
            for (std::size_t i : atOnce)
                if (auto status = takeOutcome(i, m_book); !status)
                    return status;
        } else {
            for (std::size_t i : atOnce) {
                parseOne(i);
                if (auto status = takeOutcome(i, m_book); !status)
                    return status;
                if (m_sheetRead)
                    m_sheetRead(i, m_book.sheets[i], m_book);
            }
        }
        // Only sheets read now get their names here; finishLater applies the rest.
        applyNames(m_book, false);
        // Kept for handOverStrings, which may run only in finishLater.
        m_stylesInWritingOrder = stylesInWritingOrder();
        // Later sheets still read m_sst on their threads, so it is handed over only once they are
        // done.
        if (m_later.empty())
            handOverStrings();
        m_book.activeSheet = 0;
        // WINDOW1's tab counts every BOUNDSHEET; a tab that is not a kept worksheet, or out of
        // range, leaves sheet 0 active.
        if (m_activeTab < m_sheets.size() && m_sheets[m_activeTab].modelIndex >= 0)
            m_book.activeSheet = m_sheets[m_activeTab].modelIndex;
        return success();
    }

    // By index in Workbook::sheets: the worksheets left to startLater().
    const std::vector<bool>& readLater() const { return m_readLater; }
    bool readsLater() const { return !m_later.empty(); }

    // Reads the worksheets left by parse() on two threads (here, when no
    // thread can be had). The workbook parse() filled is not touched.
    void startLater()
    {
        // Both threads draw indexes from m_nextLater, so each later sheet is read once.
        const auto work = [this] {
            for (std::size_t k = m_nextLater++; k < m_later.size(); k = m_nextLater++)
                parseOne(m_later[k]);
        };
        for (int t = 0; t < 2; ++t) {
            try {
                m_laterThreads.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        // No thread could be started: the later sheets are read here before returning.
        if (m_laterThreads.empty())
            work();
    }

    // Waits for startLater()'s sheets and puts them into book, the workbook
    // parse() filled, wherever it has been moved since.
    Status finishLater(Workbook& book)
    {
        // Clearing the vector joins the jthreads, so every later outcome is complete after this
        // line.
        m_laterThreads.clear();   // joins them
        for (std::size_t i : m_later) {
            if (auto status = takeOutcome(i, book); !status)
                return status;
            // The Sheet read on the side replaces the placeholder at the same index of the given
            // workbook.
            book.sheets[i] = std::move(*m_outcomes[i].laterSheet);
            m_outcomes[i].laterSheet.reset();
        }
        applyNames(book, true);
        handOverStrings();
        m_later.clear();
        return success();
    }

private:
    // Written by the thread that reads the sheet and read only after that thread is joined.
    struct SheetOutcome {
        Status status = success();
        DroppedContent dropped = DroppedContent::None;
        RowBlockTracker tracker;
        std::vector<std::vector<std::uint8_t>> blocks;
        std::optional<Sheet> laterSheet;   // a sheet read later is read into this
    };

    void parseOne(std::size_t i)
    {
        const BoundSheet& bs = *m_worksheets[i];
        SheetOutcome& outcome = m_outcomes[i];
        // A sheet read later goes into its own Sheet; the others are read directly into m_book.
        Sheet& sheet = outcome.laterSheet ? *outcome.laterSheet : m_book.sheets[i];
        outcome.status = parseSheet(bs, sheet, m_rowBlocks ? &outcome.tracker : nullptr, outcome.dropped);
        if (outcome.status && m_rowBlocks)
            outcome.blocks = outcome.tracker.takeBlocks(m_stream);
    }

    // Merges a successful sheet's dropped flags and row blocks; a failed sheet's status is
    // returned unchanged.
    Status takeOutcome(std::size_t i, Workbook& book)
    {
        SheetOutcome& outcome = m_outcomes[i];
        if (!outcome.status)
            return outcome.status;
        book.dropped |= outcome.dropped;
        if (m_rowBlocks) {
            outcome.tracker.addTextUses(m_rowBlocks->textUses);
            m_rowBlocks->blocks[i] = std::move(outcome.blocks);
        }
        return success();
    }

    // The blocks are only usable when cell XF numbers mean the same styles in a written file;
    // otherwise all stored blocks and strings are cleared.
    void handOverStrings()
    {
        if (m_rowBlocks) {
            if (m_stylesInWritingOrder)
                m_rowBlocks->sharedStrings = std::move(m_sst);
            else
                *m_rowBlocks = {};
        }
    }

    Status parseGlobals()
    {
        // The globals are read without skipped ranges; only sheets pass over them.
        RecordStream records(m_stream, 0);
        Record r;
        if (!records.next(r) || r.type != rt::Bof)
            return Error::make(ErrorCode::Corrupt, "workbook stream does not start with BOF");
        bool sawEof = false;
        while (records.next(r)) {
            ByteReader in(r.data);
            switch (r.type) {
            case rt::Eof:
                sawEof = true;
                break;
            case rt::DateMode:
                // DATEMODE 1 selects the 1904 date system, any other value 1900.
                m_book.dateSystem = in.u16() == 1 ? DateSystem::Date1904 : DateSystem::Date1900;
                break;
            case rt::Window1:
                // The active tab follows 10 bytes of window position and size.
                in.skip(10);
                m_activeTab = in.u16();
                break;
            case rt::Font: {
                Font font;
                font.heightTwips = in.u16();
                const std::uint16_t flags = in.u16();
                font.italic = flags & 0x0002;
                font.strikeOut = flags & 0x0008;
                font.color = in.u16();
                font.weight = in.u16();
                font.escapement = in.u16();
                font.underline = in.u8();
                font.family = in.u8();
                font.charset = in.u8();
                in.skip(1);
                // The font name is an 8-bit-count string after one reserved byte.
                font.name = readString(in, true);
                if (in.failed())
                    return corrupt("short FONT record", r);
                m_fonts.push_back(std::move(font));
                break;
            }
            case rt::Format: {
                // Some writers cut the string short: what is left of it is
                // kept; nothing left leaves the id its built-in format.
                const std::uint16_t id = in.u16();
                if (auto format = readFormatString(in))
                    m_formats.emplace_back(id, std::move(*format));
                break;
            }
            case rt::Country: {
                // Built-in ids 27-36 and 50-58 follow the language of the
                // Excel that wrote the file, else that of its system.
                const std::uint16_t excel = in.u16(), system = in.u16();
                if (auto locale = eastAsianLocaleOfCountry(excel))
                    m_formatLocale = *locale;
                else if (auto systemLocale = eastAsianLocaleOfCountry(system))
                    m_formatLocale = *systemLocale;
                break;
            }
            case rt::Xf: {
                // A short XF refuses the file, because cells refer to XFs by position and a
                // missing one would shift every later style.
                RawXf xf;
                xf.font = in.u16();
                xf.format = in.u16();
                xf.protection = in.u16();
                xf.alignment = in.u8();
                xf.rotation = in.u8();
                xf.indentFlags = in.u8();
                in.skip(1);
                xf.borderLines = in.u32();
                xf.borderColors = in.u32();
                xf.fillColors = in.u16();
                if (in.failed())
                    return corrupt("short XF record", r);
                m_xfs.push_back(xf);
                break;
            }
            case rt::BoundSheet: {
                BoundSheet bs;
                bs.offset = in.u32();
                // Only the 2 low bits hold the visibility.
                bs.visibility = in.u8() & 0x03;
                bs.type = in.u8();
                bs.name = readString(in, true);
                if (in.failed())
                    return corrupt("short BOUNDSHEET record", r);
                if (m_sheets.size() >= kMaxSheets)
                    return Error::make(ErrorCode::TooLarge, "more than 256 sheets", r.type, r.offset);
                m_sheets.push_back(std::move(bs));
                break;
            }
            case rt::Sst:
                // parseSst also takes the CONTINUE records that follow, moving records past them.
                if (auto s = parseSst(r, records); !s)
                    return s;
                break;
            case rt::Name:
                parseName(r);
                break;
            case rt::Protect:
            case rt::WindowProtect:
                // A nonzero PROTECT or WINDOWPROTECT is noted as protection that is not kept.
                if (in.u16() != 0)
                    m_book.dropped |= DroppedContent::Protection;
                break;
            case rt::Password:
                if (in.u16() != 0)
                    m_book.dropped |= DroppedContent::Protection;
                break;
            default:
                break;
            }
            if (sawEof)
                break;
        }
        // No EOF means the globals are damaged; truncated() picks between a cut record and a
        // stream that just ends.
        if (!sawEof)
            return Error::make(ErrorCode::Corrupt, records.truncated() ? "truncated record in workbook globals"
                                                                       : "workbook globals end without EOF",
                               0, records.position());
        // Built only after all FONT, FORMAT and XF records are in, since an XF may precede the
        // FORMAT it uses.
        buildStyles();
        return success();
    }

    // The reader is kept in m_sstReader because strings on demand seek back into it later; its
    // chunks view the stream.
    Status parseSst(const Record& first, RecordStream& records)
    {
        std::vector<std::span<const std::uint8_t>> chunks{first.data};
        Record r;
        while (records.peekType() == rt::Continue && records.next(r))
            chunks.push_back(r.data);
        ChunkReader& in = m_sstReader.emplace(std::move(chunks));
        in.u32();   // total references
        const std::uint32_t unique = in.u32();
        if (in.failed())
            return corrupt("short SST record", first);
        // Each string takes at least 3 bytes (count and flags), so the reservation is capped by
        // the stream: a claimed count of four billion in a 3 MB stream reserves a million.
        const std::size_t expected = std::min<std::size_t>(unique, m_stream.size() / 3);
        if (m_stringsOnDemand)
            m_sstAt.reserve(expected);
        else
            m_sst.reserve(expected);
        bool rich = false;
        for (std::uint32_t i = 0; i < unique; ++i) {
            if (in.atEnd())
                break;   // some writers overstate the count
            if (m_stringsOnDemand)
                m_sstAt.push_back(in.position());
            const std::uint16_t cch = in.u16();
            QString text = readRichString(in, cch, rich, !m_stringsOnDemand);
            if (in.failed())
                return corrupt("damaged shared string table", first);
            if (!m_stringsOnDemand)
                m_sst.push_back(std::move(text));
        }
        if (rich)
            m_book.dropped |= DroppedContent::RichText;
        return success();
    }

    void parseName(const Record& r)
    {
        ByteReader in(r.data);
        // The name's flags, length, formula length and 1-based sheet come before the name's own
        // flags byte and its characters.
        const std::uint16_t flags = in.u16();
        in.skip(1);
        const std::uint8_t cch = in.u8();
        const std::uint16_t cce = in.u16();
        in.skip(2);
        const std::uint16_t itab = in.u16();
        in.skip(4);
        const std::uint8_t nameFlags = in.u8();
        const auto nameBytes = in.bytes(std::size_t(cch) * ((nameFlags & 1) ? 2 : 1));
        const auto formula = in.bytes(cce);
        if (in.failed())
            return;
        const bool builtIn = flags & 0x0020;
        // A built-in name's first character is its code; an empty name gives 0xFF, which keeps
        // nothing.
        std::uint8_t code = nameBytes.empty() ? 0xFF : nameBytes[0];
        // LibreOffice writes each print area and print titles twice: as the
        // built-in name and as a plain name "Excel_BuiltIn_..." of the sheet.
        const bool officeCopy = !builtIn && itab != 0;
        if (officeCopy)
            code = officeBuiltInCode(decodeChars(nameBytes, nameFlags & 1));
        // Only print areas and titles are kept; an autofilter name is reported as such, every
        // other name as a dropped defined name.
        if ((!builtIn && !officeCopy) || (code != 0x06 && code != 0x07)) {
            if ((builtIn || officeCopy) && code == 0x0D)
                m_book.dropped |= DroppedContent::AutoFilter;
            else
                m_book.dropped |= DroppedContent::DefinedNames;
            return;
        }
        BuiltInName name;
        name.code = code;
        name.sheet = itab;
        ByteReader tokens(formula);
        // The 3D area and reference tokens appear in three token classes each; tMemFunc's 2 size
        // bytes are skipped and tList and tParen carry no data, so a union of areas reads as
        // several areas.
        while (!tokens.atEnd()) {
            const std::uint8_t token = tokens.u8();
            if (token == 0x3B || token == 0x5B || token == 0x7B) {   // tArea3d
                tokens.skip(2);
                CellRange range;
                range.firstRow = tokens.u16();
                range.lastRow = tokens.u16();
                // Columns keep only their low 8 bits, matching 256 columns.
                range.firstColumn = tokens.u16() & 0x00FF;
                range.lastColumn = tokens.u16() & 0x00FF;
                name.areas.push_back(range);
            } else if (token == 0x3A || token == 0x5A || token == 0x7A) {   // tRef3d
                tokens.skip(2);
                CellRange range;
                range.firstRow = range.lastRow = tokens.u16();
                range.firstColumn = range.lastColumn = tokens.u16() & 0x00FF;
                name.areas.push_back(range);
            } else if (token == 0x29 || token == 0x49 || token == 0x69) {   // tMemFunc
                tokens.skip(2);
            } else if (token == 0x10 || token == 0x15) {   // tList, tParen
            } else {
                m_book.dropped |= DroppedContent::DefinedNames;
                return;
            }
            // A formula cut inside a token drops the whole name.
            if (tokens.failed())
                return;
        }
        m_names.push_back(std::move(name));
    }

    // The print areas and titles of the sheets read at once, or of those read later.
    void applyNames(Workbook& book, bool toSheetsReadLater)
    {
        // name.sheet counts every BOUNDSHEET from 1, charts included, and modelIndex maps it to a
        // kept worksheet or -1.
        for (const auto& name : m_names) {
            if (name.sheet < 1 || name.sheet > static_cast<int>(m_sheets.size()))
                continue;
            const int index = m_sheets[static_cast<std::size_t>(name.sheet - 1)].modelIndex;
            if (index < 0 || m_readLater[static_cast<std::size_t>(index)] != toSheetsReadLater)
                continue;
            PageSetup& page = book.sheets[static_cast<std::size_t>(index)].pageSetup;
            if (name.code == 0x06) {
                page.printArea = name.areas;
                continue;
            }
            for (const auto& area : name.areas) {
                // An area across all 256 columns gives title rows and one down all 65536 rows
                // gives title columns: rows 0-1 over columns 0-255 give titleRows {0, 1}.
                if (area.firstColumn == 0 && area.lastColumn == 0xFF)
                    page.titleRows = Span{area.firstRow, area.lastRow};
                else if (area.firstRow == 0 && area.lastRow == 0xFFFF)
                    page.titleColumns = Span{area.firstColumn, area.lastColumn};
            }
        }
    }

    const Font& fontAt(std::uint16_t index) const
    {
        static const Font fallback;
        // Font index 4 does not exist in the numbering, so indexes from 4 up are one less: 5 reads
        // m_fonts[4] and 4 reads m_fonts[3].
        std::size_t i = index >= 4 ? index - 1u : index;
        // An index past the fonts gives the first font, or a default Font when the file has none.
        return i < m_fonts.size() ? m_fonts[i] : (m_fonts.empty() ? fallback : m_fonts[0]);
    }

    QString formatAt(std::uint16_t id) const
    {
        // Searched from the back, so a later FORMAT record for the same id wins.
        for (auto it = m_formats.rbegin(); it != m_formats.rend(); ++it)
            if (it->first == id)
                return it->second;
        return builtInNumberFormat(id, m_formatLocale);
    }

    Style styleOf(const RawXf& xf) const
    {
        Style style;
        style.font = fontAt(xf.font);
        style.numberFormat = formatAt(xf.format);
        style.locked = xf.protection & 0x0001;
        style.formulaHidden = xf.protection & 0x0002;
        style.horizontal = static_cast<HorizontalAlignment>(xf.alignment & 0x07);
        style.wrap = xf.alignment & 0x08;
        const int vertical = (xf.alignment >> 4) & 0x07;
        // Vertical values above 4 become Bottom.
        style.vertical = vertical <= 4 ? static_cast<VerticalAlignment>(vertical) : VerticalAlignment::Bottom;
        style.rotation = xf.rotation;
        style.indent = xf.indentFlags & 0x0F;
        style.shrinkToFit = xf.indentFlags & 0x10;
        const int order = (xf.indentFlags >> 6) & 0x03;
        // Reading order 3 becomes Context.
        style.readingOrder = order <= 2 ? static_cast<ReadingOrder>(order) : ReadingOrder::Context;
        style.borderLines = xf.borderLines;
        style.borderColors = xf.borderColors & ~(1u << 25);   // fHasXFExt: we write no XFEXT
        style.fillColors = xf.fillColors;
        return style;
    }

    void buildStyles()
    {
        // With more than 15 XFs, XF 15 is the default cell XF; otherwise XF 0. Style 0 is always
        // built from it.
        const std::size_t defaultXf = m_xfs.size() > 15 ? 15 : 0;
        m_book.styles.clear();
        m_book.styles.push_back(m_xfs.empty() ? Style{} : styleOf(m_xfs[defaultXf]));
        // Cells refer to cell XFs; a cell pointing at a style XF gets the default.
        m_xfStyle.assign(m_xfs.size(), 0);
        // Style XFs and the default XF stay at style 0; internStyle lets XFs with equal styles
        // share one index.
        for (std::size_t i = 0; i < m_xfs.size(); ++i)
            if (i != defaultXf && !(m_xfs[i].protection & 0x0004))
                m_xfStyle[i] = m_book.internStyle(styleOf(m_xfs[i]));
    }

    QString sharedString(std::uint32_t index)
    {
        if (!m_stringsOnDemand)
            return m_sst[index];
        // Records repeat their strings ("Lettera"): each is decoded once.
        auto [decoded, added] = m_sstDecoded.try_emplace(index);
        if (added) {
            ChunkReader& in = *m_sstReader;
            in.seek(m_sstAt[index]);
            bool rich = false;
            decoded->second = readRichString(in, in.u16(), rich);
        }
        return decoded->second;
    }

    // Whether cell XF 15 + i is style i for every XF, as our writer stores
    // them: then a cell record means the same style in a file we write.
    bool stylesInWritingOrder() const
    {
        // With 20 XFs there must be exactly 5 styles, and XFs 15-19 must map to styles 0-4 while
        // XFs 0-14 map to 0.
        if (m_xfs.size() < 16 || m_book.styles.size() != m_xfs.size() - 15)
            return false;
        for (std::size_t i = 0; i < m_xfStyle.size(); ++i)
            if (m_xfStyle[i] != (i < 15 ? 0 : i - 15))
                return false;
        return true;
    }

    std::uint16_t cellStyle(std::uint16_t xf) const
    {
        // An XF index past the table gives the default style instead of failing the record.
        if (xf < m_xfStyle.size())
            return m_xfStyle[xf];
        return 0;
    }

    // Rows and cells are stored densely, so a few bytes of a crafted file can
    // ask for much memory: what the slots would take is counted, and a file
    // past the budget is refused (TooLarge) instead of growing without bound.
    // Each thread counts on its own and adds to the shared count every 64 KiB,
    // so that the sheets read at once do not wait on one counter.
    bool withinBudget(std::size_t rows, std::size_t cells)
    {
        // The count is per thread and shared by every parser on that thread; less than 64 KiB left
        // uncounted at the end is never added.
        static thread_local std::size_t uncounted = 0;
        uncounted += rows * sizeof(Row) + cells * sizeof(Cell);
        if (uncounted >= kBudgetStep) {
            // fetch_add returns the old total, so the sum is the new total; once set, the flag
            // stays set and every thread's next check fails.
            if (m_slotBytes.fetch_add(uncounted, std::memory_order_relaxed) + uncounted > kMaxSlotBytes)
                m_overBudget.store(true, std::memory_order_relaxed);
            uncounted = 0;
        }
        return !m_overBudget.load(std::memory_order_relaxed);
    }

    Row* rowAt(Sheet& sheet, std::uint16_t row)
    {
        // Rows are dense: a first record on row 1000 creates 1001 rows, and those slots are what
        // the budget counts.
        if (sheet.rows.size() <= row) {
            if (!withinBudget(std::size_t(row) + 1 - sheet.rows.size(), 0))
                return nullptr;
            sheet.rows.resize(std::size_t(row) + 1);
        }
        return &sheet.rows[row];
    }

    // Sheets may be read at once on several threads: each has its own.
    static Cell& scratchCell()
    {
        static thread_local Cell scratch;
        // Reset on each call so nothing written into it carries over.
        return scratch = Cell{};
    }

    // A cell over the budget is written into a scratch cell; the record loop
    // then stops with TooLarge.
    Cell& cellAt(Sheet& sheet, std::uint16_t row, std::uint16_t column)
    {
        // Returns the scratch cell when the row or cell would pass the budget; the record loop
        // then stops on m_overBudget.
        Row* target = rowAt(sheet, row);
        if (!target)
            return scratchCell();
        auto& cells = target->cells;
        if (cells.size() <= column) {
            if (!withinBudget(0, std::size_t(column) + 1 - cells.size()))
                return scratchCell();
            cells.resize(std::size_t(column) + 1);
        }
        return cells[column];
    }

    Status parseSheet(const BoundSheet& bs, Sheet& sheet, RowBlockTracker* tracker, DroppedContent& dropped)
    {
        if (bs.offset >= m_stream.size())
            return Error::make(ErrorCode::Corrupt, "sheet offset beyond the stream", rt::BoundSheet, bs.offset);
        RecordStream records(m_stream, bs.offset, m_skipped);
        Record r;
        // A sheet must start with a BOF that is not the globals', so a bad BOUNDSHEET offset
        // pointing at the globals is refused.
        if (!records.next(r) || r.type != rt::Bof || r.data.size() < 4 || (r.data[2] | (r.data[3] << 8)) == rt::kBofGlobals)
            return Error::make(ErrorCode::Corrupt, "sheet does not start with its BOF", rt::Bof, bs.offset);

        // depth counts nested BOF and EOF pairs, such as an embedded chart; only records at depth
        // 1 are read.
        int depth = 1;
        bool inCustomView = false;
        bool frozen = false;
        int activePane = 3;
        bool pendingString = false;
        std::uint16_t pendingRow = 0;
        std::uint16_t pendingColumn = 0;
        std::uint16_t pendingStyle = 0;
        struct Selection {
            int pane, row, column;
        };
        std::vector<Selection> selections;
        // Where the sheet's texts hold each shared string its cells take.
        constexpr std::uint32_t kNotTaken = UINT32_MAX;
        std::vector<std::uint32_t> sheetTextOf;
        std::vector<std::uint32_t> indexedBlocks;   // DBCELL offsets the INDEX lists
        std::vector<std::uint32_t> seenBlocks;      // those met, in stream order

        while (depth > 0) {
            if (!records.next(r))
                return Error::make(ErrorCode::Corrupt, records.truncated() ? "truncated record in sheet" : "sheet ends without EOF",
                                   0, records.position());
            if (r.type == rt::Bof) {
                ++depth;
                dropped |= DroppedContent::Charts;
                continue;
            }
            if (r.type == rt::Eof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            // A custom view keeps its own selection, panes and page setup
            // between these two records: none of them is the sheet's.
            if (r.type == rt::UserSViewBegin) {
                inCustomView = true;
                dropped |= DroppedContent::CustomViews;
                continue;
            }
            if (inCustomView) {
                inCustomView = r.type != rt::UserSViewEnd;
                continue;
            }
            // A FORMULA with a text result is followed by its STRING, possibly after a few records
            // listed here; any other record cancels the wait.
            if (pendingString && r.type != rt::String && r.type != rt::ShrFmla && r.type != rt::Array && r.type != 0x0236)
                pendingString = false;
            if (tracker)
                tracker->see(r, m_sst.size());

            ByteReader in(r.data);
            switch (r.type) {
            case rt::LabelSst: {
                const std::uint16_t row = in.u16(), column = in.u16(), xf = in.u16();
                const std::uint32_t index = in.u32();
                if (in.failed() || column >= kMaxColumns)
                    return corrupt("bad LABELSST record", r);
                // Checked against whichever table the mode filled: positions on demand, strings
                // otherwise.
                if (index >= (m_stringsOnDemand ? m_sstAt.size() : m_sst.size()))
                    return corrupt("LABELSST beyond the shared string table", r);
                Cell& cell = cellAt(sheet, row, column);
                if (sheetTextOf.empty())
                    sheetTextOf.assign(m_stringsOnDemand ? m_sstAt.size() : m_sst.size(), kNotTaken);
                std::uint32_t& taken = sheetTextOf[index];
                if (taken == kNotTaken) {
                    QString text = sharedString(index);
                    // An empty shared string gives a blank cell with the style; it is not
                    // recorded, so later uses make the same check.
                    if (text.isEmpty()) {
                        cell = Cell{};
                        cell.style = cellStyle(xf);
                        break;
                    }
                    // The new text goes at the end of sheet.texts and the string's slot remembers
                    // that place.
                    taken = static_cast<std::uint32_t>(sheet.texts.size());
                    sheet.texts.push_back(std::move(text));
                }
                cell.kind = CellKind::Text;
                cell.code = 0;
                cell.number = 0;
                cell.textIndex = taken;
                cell.style = cellStyle(xf);
                break;
            }
            case rt::Label:
            case rt::RString: {
                const std::uint16_t row = in.u16(), column = in.u16(), xf = in.u16();
                QString text = readString(in, false);
                if (in.failed() || column >= kMaxColumns)
                    return corrupt("bad LABEL record", r);
                if (r.type == rt::RString)
                    dropped |= DroppedContent::RichText;
                Cell& cell = cellAt(sheet, row, column);
                cell = Cell{};
                sheet.putText(cell, std::move(text));
                cell.style = cellStyle(xf);
                break;
            }
            case rt::Number:
            case rt::Rk: {
                const std::uint16_t row = in.u16(), column = in.u16(), xf = in.u16();
                // NUMBER holds an 8-byte double, RK a 4-byte value decoded by decodeRk.
                const double value = r.type == rt::Number ? in.f64() : decodeRk(in.u32());
                if (in.failed() || column >= kMaxColumns)
                    return corrupt("bad number record", r);
                setNumber(cellAt(sheet, row, column), value, cellStyle(xf));
                break;
            }
            case rt::MulRk: {
                // Row, first column and last column take 6 bytes and each cell 6 more, so 24 bytes
                // hold 3 cells; the last-column field is never read.
                if (r.data.size() < 6 || (r.data.size() - 6) % 6 != 0)
                    return corrupt("bad MULRK size", r);
                const std::uint16_t row = in.u16(), first = in.u16();
                const std::size_t count = (r.data.size() - 6) / 6;
                // Every cell must lie before the last column, so the loop never writes past it.
                if (first + count > kMaxColumns)
                    return corrupt("MULRK beyond column IV", r);
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint16_t xf = in.u16();
                    const double value = decodeRk(in.u32());
                    setNumber(cellAt(sheet, row, static_cast<std::uint16_t>(first + i)), value, cellStyle(xf));
                }
                break;
            }
            case rt::Blank: {
                const std::uint16_t row = in.u16(), column = in.u16(), xf = in.u16();
                if (in.failed() || column >= kMaxColumns)
                    return corrupt("bad BLANK record", r);
                Cell& cell = cellAt(sheet, row, column);
                cell = Cell{};
                cell.style = cellStyle(xf);
                break;
            }
            case rt::MulBlank: {
                // Like MULRK, but each cell has only its 2-byte XF: 6 + 2 per cell.
                if (r.data.size() < 6 || (r.data.size() - 6) % 2 != 0)
                    return corrupt("bad MULBLANK size", r);
                const std::uint16_t row = in.u16(), first = in.u16();
                const std::size_t count = (r.data.size() - 6) / 2;
                if (first + count > kMaxColumns)
                    return corrupt("MULBLANK beyond column IV", r);
                for (std::size_t i = 0; i < count; ++i) {
                    Cell& cell = cellAt(sheet, row, static_cast<std::uint16_t>(first + i));
                    cell = Cell{};
                    cell.style = cellStyle(in.u16());
                }
                break;
            }
            case rt::BoolErr: {
                const std::uint16_t row = in.u16(), column = in.u16(), xf = in.u16();
                const std::uint8_t value = in.u8(), isError = in.u8();
                if (in.failed() || column >= kMaxColumns)
                    return corrupt("bad BOOLERR record", r);
                Cell& cell = cellAt(sheet, row, column);
                cell = Cell{};
                cell.kind = isError ? CellKind::Error : CellKind::Boolean;
                // A boolean is stored as 0 or 1; an error keeps its code.
                cell.code = isError ? value : (value ? 1 : 0);
                cell.style = cellStyle(xf);
                break;
            }
            case rt::Formula:
            case rt::Formula4: {
                const std::uint16_t row = in.u16(), column = in.u16(), xf = in.u16();
                const auto result = in.bytes(8);
                if (in.failed() || column >= kMaxColumns)
                    return corrupt("bad FORMULA record", r);
                dropped |= DroppedContent::Formulas;
                Cell& cell = cellAt(sheet, row, column);
                cell = Cell{};
                cell.style = cellStyle(xf);
                // 0xFFFF in bytes 6-7 marks a result that is not a number, with its kind in byte
                // 0.
                if (result[6] == 0xFF && result[7] == 0xFF) {
                    switch (result[0]) {
                    case 0x00:
                        // The text comes in the following STRING record; the position and style
                        // are kept until then.
                        pendingString = true;
                        pendingRow = row;
                        pendingColumn = column;
                        pendingStyle = cell.style;
                        break;
                    case 0x01:
                        cell.kind = CellKind::Boolean;
                        cell.code = result[2] ? 1 : 0;
                        break;
                    case 0x02:
                        cell.kind = CellKind::Error;
                        cell.code = result[2];
                        break;
                    default:
                        break;   // empty string
                    }
                } else {
                    // Any other pattern is the result as an 8-byte double.
                    ByteReader value(result);
                    cell.kind = CellKind::Number;
                    cell.number = value.f64();
                }
                break;
            }
            case rt::String: {
                // A STRING with no FORMULA waiting for it is ignored.
                if (!pendingString)
                    break;
                pendingString = false;
                // The string may continue in CONTINUE records, read like the shared strings.
                std::vector<std::span<const std::uint8_t>> chunks{r.data};
                Record c;
                while (records.peekType() == rt::Continue && records.next(c))
                    chunks.push_back(c.data);
                ChunkReader chunked(std::move(chunks));
                const std::uint16_t cch = chunked.u16();
                bool rich = false;
                QString text = readRichString(chunked, cch, rich);
                if (chunked.failed())
                    return corrupt("bad STRING record", r);
                // The cell is found again by its position and rebuilt with the formula's style.
                Cell& cell = cellAt(sheet, pendingRow, pendingColumn);
                cell = Cell{};
                sheet.putText(cell, std::move(text));
                cell.style = pendingStyle;
                break;
            }
            case rt::Row: {
                const std::uint16_t row = in.u16();
                in.skip(2);
                const std::uint16_t lastColumn = in.u16();
                // The height keeps 15 bits; the top bit is not part of it.
                const std::uint16_t height = in.u16() & 0x7FFF;
                in.skip(4);
                const std::uint16_t flags = in.u16();
                if (in.failed())
                    return corrupt("short ROW record", r);
                Row* target = rowAt(sheet, row);
                if (!target)
                    break;
                target->customHeight = flags & 0x0040;
                target->hidden = flags & 0x0020;
                // A height that is not custom and equals the sheet default is stored as 0, meaning
                // the default.
                target->heightTwips = (target->customHeight || height != sheet.defaultRowHeightTwips) ? height : 0;
                // The cells are reserved ahead only within the budget, capped at the column limit.
                if (withinBudget(0, std::min<std::uint16_t>(lastColumn, kMaxColumns)))
                    target->cells.reserve(std::min<std::uint16_t>(lastColumn, kMaxColumns));
                break;
            }
            case rt::ColInfo: {
                const std::uint16_t first = in.u16(), last = in.u16(), width = in.u16(), xf = in.u16(), flags = in.u16();
                if (in.failed())
                    return corrupt("short COLINFO record", r);
                // A width equal to the default that was not set by hand is the default.
                const bool ownWidth = (flags & 0x0002) || width != defaultColumnWidthUnits(sheet);
                // The range is clamped to the last column, so a COLINFO reaching past it fills
                // only the valid columns.
                for (int c = first; c <= std::min<int>(last, kMaxColumns - 1); ++c) {
                    Column& column = sheet.columns[static_cast<std::size_t>(c)];
                    column.width = ownWidth ? width : 0;
                    column.style = cellStyle(xf);
                    column.hidden = flags & 0x0001;
                }
                break;
            }
            case rt::Index:
                // The row blocks' DBCELL records, by stream offset.
                for (in.skip(16); in.has(4);)
                    indexedBlocks.push_back(in.u32());
                break;
            case rt::DbCell:
                // Records are met at rising offsets, so seenBlocks stays sorted for the binary
                // search below.
                seenBlocks.push_back(static_cast<std::uint32_t>(r.offset));
                break;
            case rt::DefColWidth:
                sheet.defaultColumnWidth = in.u16();
                break;
            case rt::StandardWidth:
                sheet.standardWidth = in.u16();
                break;
            case rt::DefaultRowHeight:
                in.skip(2);
                // A zero height is ignored, keeping the sheet's default.
                if (const std::uint16_t h = in.u16(); !in.failed() && h > 0)
                    sheet.defaultRowHeightTwips = h;
                break;
            case rt::Window2: {
                const std::uint16_t flags = in.u16();
                sheet.topRow = in.u16();
                sheet.leftColumn = in.u16();
                // The frozen flag decides whether the following PANE sets frozen rows and columns.
                frozen = flags & 0x0008;
                sheet.showGridlines = flags & 0x0002;
                break;
            }
            case rt::Pane: {
                const std::uint16_t x = in.u16(), y = in.u16(), top = in.u16(), left = in.u16();
                const std::uint8_t pane = in.u8();
                if (in.failed())
                    break;
                activePane = pane;
                // Split panes that are not frozen only set the active pane.
                if (frozen) {
                    sheet.frozenColumns = x;
                    sheet.frozenRows = y;
                    sheet.topRow = top;
                    sheet.leftColumn = left;
                }
                break;
            }
            case rt::Selection: {
                const std::uint8_t pane = in.u8();
                const std::uint16_t row = in.u16(), column = in.u16();
                if (!in.failed())
                    selections.push_back({pane, row, column});
                break;
            }
            case rt::Scl: {
                const std::uint16_t num = in.u16(), den = in.u16();
                if (!in.failed() && den != 0 && num != 0)
                    sheet.zoom = static_cast<std::uint16_t>(std::clamp<unsigned>(num * 100u / den, 10, 400));
                break;
            }
            case rt::Header:
            case rt::Footer: {
                // An empty HEADER or FOOTER record clears the text.
                QString text = r.data.empty() ? QString() : readString(in, false);
                (r.type == rt::Header ? sheet.pageSetup.header : sheet.pageSetup.footer) = text;
                break;
            }
            case rt::LeftMargin: sheet.pageSetup.leftMargin = marginOr(in, sheet.pageSetup.leftMargin); break;
            case rt::RightMargin: sheet.pageSetup.rightMargin = marginOr(in, sheet.pageSetup.rightMargin); break;
            case rt::TopMargin: sheet.pageSetup.topMargin = marginOr(in, sheet.pageSetup.topMargin); break;
            case rt::BottomMargin: sheet.pageSetup.bottomMargin = marginOr(in, sheet.pageSetup.bottomMargin); break;
            case rt::HCenter: sheet.pageSetup.centerHorizontally = in.u16() != 0; break;
            case rt::VCenter: sheet.pageSetup.centerVertically = in.u16() != 0; break;
            case rt::PrintGridlines: sheet.pageSetup.printGridlines = in.u16() != 0; break;
            case rt::PrintHeaders: sheet.pageSetup.printHeadings = in.u16() != 0; break;
            case rt::WsBool: sheet.pageSetup.fitToPage = (in.u16() & 0x0100) != 0; break;
            case rt::Setup: parseSetup(in, sheet.pageSetup); break;
            case rt::HorizontalPageBreaks:
            case rt::VerticalPageBreaks: {
                const std::uint16_t count = in.u16();
                auto& breaks = r.type == rt::HorizontalPageBreaks ? sheet.pageSetup.rowBreaks : sheet.pageSetup.columnBreaks;
                breaks.clear();
                // Each break takes 6 bytes, only the first 2 read; the loop stops at the count or
                // the record's end, and the list is sorted and deduplicated.
                for (std::uint16_t i = 0; i < count && in.has(6); ++i) {
                    breaks.push_back(in.u16());
                    in.skip(4);
                }
                std::sort(breaks.begin(), breaks.end());
                breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
                break;
            }
            case rt::MergedCells: {
                const std::uint16_t count = in.u16();
                for (std::uint16_t i = 0; i < count && in.has(8); ++i) {
                    CellRange range;
                    range.firstRow = in.u16();
                    range.lastRow = in.u16();
                    range.firstColumn = in.u16();
                    range.lastColumn = in.u16();
                    // Only ranges in order and within the columns are kept.
                    if (range.firstRow <= range.lastRow && range.firstColumn <= range.lastColumn && range.lastColumn < kMaxColumns)
                        sheet.mergedCells.push_back(range);
                }
                break;
            }
            case rt::Note: dropped |= DroppedContent::Comments; break;
            case rt::Obj: {
                in.skip(4);   // ftCmo header
                // The object type follows the 4-byte subrecord header; any type other than 0x19
                // marks pictures as dropped.
                if (in.u16() != 0x19)
                    dropped |= DroppedContent::Pictures;
                break;
            }
            case rt::Hlink: dropped |= DroppedContent::Hyperlinks; break;
            case rt::Dv:
            case rt::DVal: dropped |= DroppedContent::DataValidation; break;
            case rt::CondFmt:
            case rt::Cf: dropped |= DroppedContent::ConditionalFormats; break;
            case rt::AutoFilterInfo:
            case rt::AutoFilter: dropped |= DroppedContent::AutoFilter; break;
            case rt::Protect:
            case rt::ObjProtect:
            case rt::ScenProtect:
            case rt::Password:
                if (in.u16() != 0)
                    dropped |= DroppedContent::Protection;
                break;
            default:
                break;
            }
            // The budget is checked after each record, so a cell written into the scratch cell
            // stops the sheet here.
            if (m_overBudget)
                return Error::make(ErrorCode::TooLarge, "more cells than a workbook may hold here", r.type, r.offset);
        }

        // A damaged record length throws the records out of step, and they
        // may end the sheet early by chance: every row block the sheet's
        // INDEX lists must have been met where it lies.
        for (const std::uint32_t at : indexedBlocks) {
            // A block lying in a skipped range was never met by design and is not counted as
            // missing.
            const bool skipped = std::any_of(m_skipped.begin(), m_skipped.end(),
                                             [at](const StreamRange& range) { return at >= range.begin && at < range.end; });
            if (!skipped && !std::binary_search(seenBlocks.begin(), seenBlocks.end(), at))
                return Error::make(ErrorCode::Corrupt, "a row block listed by the sheet's INDEX was not met", rt::DbCell, at);
        }

        // The selection of the active pane wins, or the only one when there is one; if several
        // match, the last wins.
        for (const auto& s : selections) {
            if (s.pane == activePane || (selections.size() == 1)) {
                sheet.activeRow = s.row;
                sheet.activeColumn = s.column;
            }
        }
        return success();
    }

    static double marginOr(ByteReader& in, double fallback)
    {
        const double v = in.f64();
        // A short record, NaN or a value outside 0-100 keeps the fallback.
        return in.failed() || !(v >= 0 && v < 100) ? fallback : v;
    }

    static void parseSetup(ByteReader& in, PageSetup& page)
    {
        const std::uint16_t paper = in.u16(), scale = in.u16(), pageStart = in.u16(), fitWidth = in.u16(),
                            fitHeight = in.u16(), flags = in.u16(), hres = in.u16(), vres = in.u16();
        const double headerMargin = in.f64(), footerMargin = in.f64();
        const std::uint16_t copies = in.u16();
        if (in.failed())
            return;
        page.paperSize = paper;
        page.scale = scale;
        page.fitWidth = fitWidth;
        page.fitHeight = fitHeight;
        page.overThenDown = flags & 0x0001;
        // Bit 0x0002 set means portrait.
        page.orientation = (flags & 0x0002) ? Orientation::Portrait : Orientation::Landscape;
        page.printerSettingsValid = !(flags & 0x0004);
        page.blackAndWhite = flags & 0x0008;
        page.draft = flags & 0x0010;
        page.printNotes = flags & 0x0020;
        // A first page number is only kept when bit 0x0080 says it is used.
        page.firstPageNumber = (flags & 0x0080) ? std::optional<std::uint16_t>(pageStart) : std::nullopt;
        page.printErrors = static_cast<std::uint8_t>((flags >> 10) & 0x03);
        page.horizontalResolution = hres;
        page.verticalResolution = vres;
        if (headerMargin >= 0 && headerMargin < 100)
            page.headerMargin = headerMargin;
        if (footerMargin >= 0 && footerMargin < 100)
            page.footerMargin = footerMargin;
        page.copies = copies;
    }

    // Rebuilds the cell so no earlier kind, text or code remains.
    static void setNumber(Cell& cell, double value, std::uint16_t style)
    {
        cell = Cell{};
        cell.kind = CellKind::Number;
        cell.number = value;
        cell.style = style;
    }

    std::span<const std::uint8_t> m_stream;
    Workbook& m_book;   // filled by parse(), and not touched after it
    bool m_stylesInWritingOrder = false;
    SheetReadCallback m_sheetRead;
    std::span<const StreamRange> m_skipped;
    StoredRowBlocks* m_rowBlocks;
    std::atomic<std::size_t> m_slotBytes = 0;
    std::atomic<bool> m_overBudget = false;
    std::vector<Font> m_fonts;
    std::vector<std::pair<std::uint16_t, QString>> m_formats;
    std::vector<RawXf> m_xfs;
    std::vector<std::uint16_t> m_xfStyle;
    std::vector<BoundSheet> m_sheets;
    std::vector<QString> m_sst;
    // With strings on demand, where each string starts instead.
    bool m_stringsOnDemand = false;
    std::optional<ChunkReader> m_sstReader;
    std::vector<ChunkReader::Position> m_sstAt;
    std::unordered_map<std::uint32_t, QString> m_sstDecoded;
    std::vector<BuiltInName> m_names;
    std::unordered_set<std::uint32_t> m_sheetOffsets;
    std::size_t m_activeTab = 0;
    EastAsianLocale m_formatLocale = EastAsianLocale::Japanese;
    std::vector<BoundSheet*> m_worksheets;   // in the order of Workbook::sheets
    std::vector<SheetOutcome> m_outcomes;
    std::vector<bool> m_readLater;
    std::vector<std::size_t> m_later;
    std::atomic<std::size_t> m_nextLater = 0;
    std::vector<std::jthread> m_laterThreads;   // last: they end before what they read
};

} // namespace

// Members are destroyed in reverse order: the parser first, joining its threads while the bytes
// they read still exist.
struct SheetsReadLater::Work {
    std::vector<std::uint8_t> bytes;             // the file the stream lies in
    std::optional<StoredRowBlocks> rowBlocks;    // filled by the parser
    std::vector<bool> covered;                   // by index in Workbook::sheets
    std::unique_ptr<WorkbookParser> parser;      // last: its threads end first
};

namespace {

// The offset of the FILEPASS record among the globals, if any.
Result<std::optional<std::size_t>> findFilePass(std::span<const std::uint8_t> stream)
{
    // Checks the first BOF before looking for FILEPASS, so older versions and streams not starting
    // with the globals fail before decryption.
    RecordStream records(stream, 0);
    Record r;
    if (!records.next(r))
        return Error::make(ErrorCode::Corrupt, "empty workbook stream");
    if (r.type == rt::Bof2 || r.type == rt::Bof3 || r.type == rt::Bof4)
        return Error::make(ErrorCode::UnsupportedVersion, "Excel 4 or older workbook", r.type, r.offset);
    if (r.type != rt::Bof || r.data.size() < 4)
        return Error::make(ErrorCode::Corrupt, "workbook stream does not start with BOF", r.type, r.offset);
    ByteReader bof(r.data);
    const std::uint16_t version = bof.u16();
    const std::uint16_t type = bof.u16();
    if (version < rt::kBiff8)
        return Error::make(ErrorCode::UnsupportedVersion, "Excel 95 (BIFF5) or older workbook", r.type, r.offset);
    if (type != rt::kBofGlobals)
        return Error::make(ErrorCode::Corrupt, "first substream is not the workbook globals", r.type, r.offset);
    // FILEPASS is only looked for among the globals, up to their EOF.
    while (records.next(r)) {
        if (r.type == rt::FilePass)
            return std::optional<std::size_t>(r.offset);
        if (r.type == rt::Eof)
            break;
    }
    return std::optional<std::size_t>();
}

// Decrypts (in place) and parses a Workbook stream.
// `work`, when given, owns the bytes the stream lies in: with readAtOnce,
// they are kept for the worksheets read later.
Result<ReadResult> readStream(std::span<std::uint8_t> stream, const ContainerContent& container, const ReadOptions& options,
                              std::unique_ptr<SheetsReadLater::Work> work = nullptr)
{

    auto filePass = findFilePass(stream);
    if (!filePass)
        return filePass.error();

    ReadResult result;
    if (filePass->has_value()) {
        // The caller's password is tried first, then Excel's default unless it is the same; an
        // empty password tries only the default.
        std::vector<QString> passwords;
        if (!options.password.isEmpty())
            passwords.push_back(options.password);
        if (options.password != kDefaultExcelPassword)
            passwords.push_back(kDefaultExcelPassword);
        auto outcome = decryptWorkbookStream(stream, **filePass, passwords, options.skipped);
        if (!outcome)
            return outcome.error();
        result.encryption = outcome->scheme;
        // True only when the default matched and the caller did not pass it.
        result.defaultPasswordUsed = outcome->password == kDefaultExcelPassword && options.password != kDefaultExcelPassword;
    } else if (options.requireEncryption) {
        return Error::make(ErrorCode::NotEncrypted, "the workbook has no password");
    }

    if (container.hasMacros)
        result.workbook.dropped |= DroppedContent::Macros;
    if (container.hasEmbeddedObjects)
        result.workbook.dropped |= DroppedContent::Pictures;
    // Sheets are deferred only when work owns the bytes and no option needs sheets in order,
    // strings on demand or skipped ranges, and the stream is large.
    const bool deferring = work && options.readAtOnce && !options.sheetRead && !options.sharedStringsOnDemand
        && options.skipped.empty() && stream.size() >= kParallelReadSize;
    // When deferring, the row blocks live in work, since the later sheets still add to them.
    std::optional<StoredRowBlocks>& rowBlocks = deferring ? work->rowBlocks : result.rowBlocks;
    if (options.keepRowBlocks)
        rowBlocks.emplace();
    auto parser = std::make_unique<WorkbookParser>(stream, result.workbook, options.sheetRead, options.skipped,
                                                   rowBlocks ? &*rowBlocks : nullptr, options.sharedStringsOnDemand);
    if (auto status = parser->parse(deferring ? &options.readAtOnce : nullptr); !status)
        return status.error();
    // A workbook without a single worksheet is refused, even when it holds chart sheets.
    if (result.workbook.sheets.empty())
        return Error::make(ErrorCode::Corrupt, "the workbook has no worksheet");
    // The rest of the work moves into SheetsReadLater, with the threads running; row blocks stay
    // in work until finish().
    if (parser->readsLater()) {
        work->covered = parser->readLater();
        parser->startLater();
        work->parser = std::move(parser);
        result.later = std::make_unique<SheetsReadLater>(std::move(work));
        return result;
    }
    if (deferring)
        result.rowBlocks = std::move(work->rowBlocks);
    // Row blocks that do not cover every sheet, as after a reset in handOverStrings, are dropped.
    if (result.rowBlocks && result.rowBlocks->blocks.size() != result.workbook.sheets.size())
        result.rowBlocks.reset();
    return result;
}

Result<ReadResult> readContainer(ContainerContent& container, const ReadOptions& options)
{
    return readStream(container.workbookStream, container, options);
}

} // namespace

SheetsReadLater::SheetsReadLater(std::unique_ptr<Work> work) : m_work(std::move(work)) {}

SheetsReadLater::~SheetsReadLater() = default;

// False after finish(), which releases the parser.
bool SheetsReadLater::covers(std::size_t sheetIndex) const
{
    return m_work->parser && sheetIndex < m_work->covered.size() && m_work->covered[sheetIndex];
}

// A second call finds no parser and returns no row blocks.
Result<std::optional<StoredRowBlocks>> SheetsReadLater::finish(Workbook& workbook)
{
    Work& work = *m_work;
    if (!work.parser)
        return std::optional<StoredRowBlocks>{};
    const Status status = work.parser->finishLater(workbook);
    work.parser.reset();
    // The file's bytes are freed once no thread reads them.
    work.bytes = {};
    if (!status)
        return status.error();
    std::optional<StoredRowBlocks> rowBlocks = std::move(work.rowBlocks);
    // Row blocks that do not cover every sheet are dropped, as in readStream.
    if (rowBlocks && rowBlocks->blocks.size() != workbook.sheets.size())
        rowBlocks.reset();
    return rowBlocks;
}

Result<ReadResult> readWorkbook(std::span<const std::uint8_t> fileBytes, const ReadOptions& options)
{
    auto container = readCompoundFile(fileBytes);
    if (!container)
        return container.error();
    return readContainer(*container, options);
}

Result<ReadResult> readWorkbookStream(std::span<std::uint8_t> stream, const ReadOptions& options)
{
    return readStream(stream, ContainerContent{}, options);
}

Result<ReadResult> readWorkbookFile(const QString& path, const ReadOptions& options)
{
    auto bytes = readFileBytes(path);
    if (!bytes)
        return bytes.error();
    // Our own files are read where the stream lies, without a copy.
    if (auto stream = soleWorkbookStreamInPlace(*bytes)) {
        // Without readAtOnce the stream is read where it lies, while bytes stay alive for the
        // whole call.
        if (!options.readAtOnce)
            return readStream(*stream, ContainerContent{}, options);
        auto work = std::make_unique<SheetsReadLater::Work>();
        // The bytes move into work, so the stream view stays valid while later sheets are read.
        work->bytes = std::move(*bytes);   // the stream stays where it lies
        return readStream(*stream, ContainerContent{}, options, std::move(work));
    }
    auto container = readCompoundFile(*bytes);
    *bytes = {};   // freed before the parse
    if (!container)
        return container.error();
    return readContainer(*container, options);
}

} // namespace quadrilo::xls
