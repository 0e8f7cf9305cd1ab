/*
 * Turns a Workbook into a BIFF8 workbook stream and, through the compound-file frame, into a whole
 * file. WorkbookWriter::write validates the sheets, then has encodeBlocks bring each sheet's row
 * blocks up to date. That step reuses blocks kept from the last write or from a file, re-encodes
 * the marked ones and shifts rows after a single removal. write() then lays out the globals
 * substream (fonts, formats, XFs, sheet entries, names, shared strings) and one SheetWriter
 * substream per sheet. Row blocks are not copied: PlannedStream holds references to them, and
 * bytes() or writeFile() joins the pieces, encrypting them when a password is set. Kept carries
 * the shared strings and their use counts across writes, so a reused block's string indexes stay
 * valid.
 */
#include "xls/Writer.h"

#include "xls/ByteWriter.h"
#include "xls/CompoundFile.h"
#include "xls/NumberFormats.h"
#include "xls/RecordTypes.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace quadrilo::xls {
namespace {

// Longest text a cell may hold; both validateForWriting and BlockEncoder refuse longer ones.
constexpr std::size_t kMaxTextLength = 32767;
constexpr std::size_t kMaxStyles = 4000;          // BIFF8 allows 4050 XF records in all
constexpr std::size_t kMinStreamSize = 4096;      // keeps the stream out of the mini stream
// Count of style XFs written before the cell XFs, so the cell XF of style i is XF 15 + i; ROW,
// COLINFO and cell records all add it.
constexpr int kStyleXfCount = 15;

// True when every UTF-16 unit fits one byte, which lets the string be stored at one byte a
// character. A single character above U+00FF makes the whole string take two bytes a character.
bool fitsLatin1(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// Appends records to the stream, patching each record's size when it ends.
class RecordWriter {
public:
    // Writes into the given vector through a ByteWriter. Only one record is open at a time, since
    // begin overwrites the start that end patches.
    explicit RecordWriter(std::vector<std::uint8_t>& out) : m_out(out), m_w(out) {}

    ByteWriter& bytes() { return m_w; }
    std::size_t position() const { return m_out.size(); }

    void begin(std::uint16_t type)
    {
        m_start = m_out.size();
        m_w.u16(type);
        m_w.u16(0);
    }
    // The size field is the data length after the 4-byte header: a record begun at offset 100 and
    // ended at offset 110 gets 6.
    void end() { m_w.patchU16(m_start + 2, static_cast<std::uint16_t>(m_out.size() - m_start - 4)); }
    std::size_t currentDataSize() const { return m_out.size() - m_start - 4; }

    void record(std::uint16_t type, std::initializer_list<std::uint16_t> words)
    {
        begin(type);
        for (auto w : words)
            m_w.u16(w);
        end();
    }
    void recordF64(std::uint16_t type, double v)
    {
        begin(type);
        m_w.f64(v);
        end();
    }

    // The count is in characters, not bytes. It takes one byte when shortLength is set, as for
    // font and sheet names, and two bytes otherwise.
    void string(const QString& text, bool shortLength)
    {
        if (shortLength)
            m_w.u8(static_cast<std::uint8_t>(text.size()));
        else
            m_w.u16(static_cast<std::uint16_t>(text.size()));
        chars(text);
    }
    // Flags byte and characters, compressed when every character allows it.
    void chars(const QString& text)
    {
        const bool compressed = fitsLatin1(text);
        m_w.u8(compressed ? 0x00 : 0x01);
        for (QChar c : text) {
            if (compressed)
                m_w.u8(static_cast<std::uint8_t>(c.unicode()));
            else
                m_w.u16(c.unicode());
        }
    }

private:
    std::vector<std::uint8_t>& m_out;
    ByteWriter m_w;
    std::size_t m_start = 0;
};

// Integers in [-2^29, 2^29) take the shifted integer form with flag 0x02: 5 becomes (5 << 2) | 2 =
// 22. Other values fit only when the low 34 bits of the double are zero; the upper 32 bits then
// carry the value with both flag bits clear, so 0.5 (0x3FE0000000000000) becomes 0x3FE00000. A
// value such as 0.1 fits neither form and goes into an 8-byte NUMBER record.
std::optional<std::uint32_t> encodeRk(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && value >= -536870912.0 && value < 536870912.0) {
        const auto n = static_cast<std::int32_t>(value);
        return (static_cast<std::uint32_t>(n) << 2) | 0x02u;
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if ((bits & 0x3FFFFFFFFull) == 0)
        return static_cast<std::uint32_t>(bits >> 32);
    return std::nullopt;
}

bool validSheetName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxSheetNameLength)
        return false;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    for (QChar c : name)
        if (QStringLiteral(":\\*?/[]").contains(c) || c.unicode() < 0x20)
            return false;
    return true;
}

struct Tables {
    std::vector<Font> fonts;                 // distinct fonts; index 0 = default
    // With fonts [default, A, B], a style using A gets 5, one using B gets 6, and any style using
    // the default font gets 0.
    std::vector<std::uint16_t> styleFont;    // style -> FONT index as stored (gap at 4)
    // Formats without a built-in id, each paired with the id buildTables gave it, in order of
    // first use.
    std::vector<std::pair<std::uint16_t, QString>> customFormats;
    std::vector<std::uint16_t> styleFormat;  // style -> format id
};

Tables buildTables(const Workbook& book)
{
    // styleFont and styleFormat get one entry per style, in book.styles order, so write() can
    // index them by style. Fonts are deduplicated by equality, with the default style's font
    // first. Equal custom format strings share one id, numbered up from kFirstCustomFormatId in
    // order of first use.
    Tables t;
    t.fonts.push_back(book.styles.front().font);
    QHash<QString, std::uint16_t> customIds;
    for (const Style& style : book.styles) {
        auto it = std::find(t.fonts.begin(), t.fonts.end(), style.font);
        std::size_t index = static_cast<std::size_t>(it - t.fonts.begin());
        if (it == t.fonts.end())
            t.fonts.push_back(style.font);
        // Records 0-3 are the default font; record k >= 4 has index k + 1.
        t.styleFont.push_back(index == 0 ? 0 : static_cast<std::uint16_t>(index + 4));

        // A format string with a built-in id needs no FORMAT record.
        if (auto id = builtInNumberFormatId(style.numberFormat)) {
            t.styleFormat.push_back(*id);
            continue;
        }
        auto found = customIds.find(style.numberFormat);
        if (found == customIds.end()) {
            const auto id = static_cast<std::uint16_t>(kFirstCustomFormatId + t.customFormats.size());
            found = customIds.insert(style.numberFormat, id);
            t.customFormats.emplace_back(id, style.numberFormat);
        }
        t.styleFormat.push_back(found.value());
    }
    return t;
}

void writeFont(RecordWriter& rw, const Font& font)
{
    // The option word carries 0x0002 for italic and 0x0008 for strikeout. The name is cut to 255
    // characters because its length takes a single byte.
    auto& w = rw.bytes();
    rw.begin(rt::Font);
    w.u16(font.heightTwips);
    w.u16(static_cast<std::uint16_t>((font.italic ? 0x0002 : 0) | (font.strikeOut ? 0x0008 : 0)));
    w.u16(font.color);
    w.u16(font.weight);
    w.u16(font.escapement);
    w.u8(font.underline);
    w.u8(font.family);
    w.u8(font.charset);
    w.u8(0);
    rw.string(font.name.left(255), true);
    rw.end();
}

void writeStyleXf(RecordWriter& rw, bool outline)
{
    // Writes one of the fixed style XFs that precede the cell XFs; write() calls it 15 times, with
    // outline false only for the first.
    auto& w = rw.bytes();
    rw.begin(rt::Xf);
    w.u16(0);
    w.u16(0);
    w.u16(0xFFF5);
    w.u8(0x20);
    w.u8(0);
    w.u8(0);
    w.u8(outline ? 0xF4 : 0x00);
    w.u32(0);
    w.u32(0);
    w.u16(0x20C0);
    rw.end();
}

void writeCellXf(RecordWriter& rw, const Style& style, std::uint16_t font, std::uint16_t format)
{
    // Packs the style into the XF layout. A centred, wrapping, bottom-aligned style gives the
    // alignment byte 2 | 0x08 | (2 << 4) = 0x2A. Indent 3 with shrink-to-fit gives 0x13 in the
    // byte after rotation. Borders and fill are copied as the reader kept them.
    auto& w = rw.bytes();
    rw.begin(rt::Xf);
    w.u16(font);
    w.u16(format);
    w.u16(static_cast<std::uint16_t>((style.locked ? 0x0001 : 0) | (style.formulaHidden ? 0x0002 : 0)));
    w.u8(static_cast<std::uint8_t>((static_cast<int>(style.horizontal) & 0x07) | (style.wrap ? 0x08 : 0)
                                   | ((static_cast<int>(style.vertical) & 0x07) << 4)));
    w.u8(style.rotation);
    w.u8(static_cast<std::uint8_t>((style.indent & 0x0F) | (style.shrinkToFit ? 0x10 : 0)
                                   | ((static_cast<int>(style.readingOrder) & 0x03) << 6)));
    w.u8(0xFC);   // every attribute group is the cell's own
    w.u32(style.borderLines);
    w.u32(style.borderColors);
    w.u16(style.fillColors);
    rw.end();
}

// Shared string table with CONTINUE records; bucket offsets feed EXTSST.
struct SstResult {
    // Each bucket pairs the stream offset where its first string starts with that string's offset
    // from the start of its record, header included; perBucket is how many strings each bucket
    // covers.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;
    std::uint16_t perBucket = 8;
};

SstResult writeSst(std::vector<std::uint8_t>& out, const std::vector<QString>& strings, std::uint32_t total)
{
    // Writes SST and any CONTINUE records straight into out. total is the count of LABELSST
    // records in all blocks, and strings.size() the count of distinct strings. perBucket is at
    // least 8 and grows to keep the buckets near 128: 10000 strings give (10000 + 127) / 128 = 79
    // per bucket, so 127 buckets.
    SstResult result;
    result.perBucket = static_cast<std::uint16_t>(std::max<std::size_t>(8, (strings.size() + 127) / 128));
    ByteWriter w(out);
    std::size_t recordStart = out.size();
    auto open = [&](std::uint16_t type) {
        recordStart = out.size();
        w.u16(type);
        w.u16(0);
    };
    auto close = [&] { w.patchU16(recordStart + 2, static_cast<std::uint16_t>(out.size() - recordStart - 4)); };
    // Data bytes left before the current record reaches kMaxRecordData.
    auto room = [&] { return rt::kMaxRecordData - (out.size() - recordStart - 4); };

    open(rt::Sst);
    w.u32(total);
    w.u32(static_cast<std::uint32_t>(strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const QString& text = strings[i];
        const bool compressed = fitsLatin1(text);
        const std::size_t width = compressed ? 1 : 2;
        // A string's length, flags byte and first character must share a record, so a string that
        // would start with fewer than 3 + width bytes left begins in a new CONTINUE.
        if (room() < 3 + width) {
            close();
            open(rt::Continue);
        }
        // A bucket points at the header of its first string.
        if (i % result.perBucket == 0)
            result.buckets.emplace_back(static_cast<std::uint32_t>(out.size()),
                                        static_cast<std::uint16_t>(out.size() - recordStart));
        w.u16(static_cast<std::uint16_t>(text.size()));
        w.u8(compressed ? 0x00 : 0x01);
        qsizetype pos = 0;
        while (pos < text.size()) {
            // Only whole characters are taken, so a two-byte character is never split between
            // records.
            std::size_t fit = room() / width;
            // When a string's characters run on into a CONTINUE record, that record starts with a
            // flags byte that repeats the string's compression.
            if (fit == 0) {
                close();
                open(rt::Continue);
                w.u8(compressed ? 0x00 : 0x01);
                fit = room() / width;
            }
            const qsizetype take = std::min<qsizetype>(static_cast<qsizetype>(fit), text.size() - pos);
            const QChar* chars = text.constData() + pos;
            if (compressed) {
                for (qsizetype k = 0; k < take; ++k)
                    out.push_back(static_cast<std::uint8_t>(chars[k].unicode()));
            } else {
                for (qsizetype k = 0; k < take; ++k)
                    w.u16(chars[k].unicode());
            }
            pos += take;
        }
    }
    close();
    return result;
}

void writeArea3d(ByteWriter& w, std::uint16_t sheet, int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    // Writes an 11-byte 3-D area token: the token byte, the EXTERNSHEET index, the first and last
    // row, then the first and last column.
    w.u8(0x3B);
    w.u16(sheet);
    w.u16(static_cast<std::uint16_t>(firstRow));
    w.u16(static_cast<std::uint16_t>(lastRow));
    w.u16(static_cast<std::uint16_t>(firstColumn));
    w.u16(static_cast<std::uint16_t>(lastColumn));
}

// A list of areas as one formula: a single area, or tMemFunc over areas joined by tList.
std::vector<std::uint8_t> areaListFormula(std::uint16_t sheet, const std::vector<CellRange>& areas)
{
    // With several areas, a tMemFunc whose size counts the rest comes first. Two areas give 2 * 11
    // + 1 = 23 bytes, laid out as area, area, tList; a third area adds another area and tList, 35
    // bytes in all. An empty list gives no tokens.
    std::vector<std::uint8_t> tokens;
    ByteWriter w(tokens);
    if (areas.size() > 1) {
        w.u8(0x29);
        w.u16(static_cast<std::uint16_t>(areas.size() * 11 + (areas.size() - 1)));
    }
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const auto& a = areas[i];
        writeArea3d(w, sheet, a.firstRow, a.lastRow, a.firstColumn, a.lastColumn);
        if (i > 0)
            w.u8(0x10);
    }
    return tokens;
}

void writeBuiltInName(RecordWriter& rw, std::uint8_t code, std::size_t sheetIndex, const std::vector<std::uint8_t>& formula)
{
    // Writes a built-in name with a name length of 1, its one character being the code (write()
    // passes 0x06 for a print area and 0x07 for print titles). The sheet is given 1-based, and the
    // formula length counts the token bytes that follow.
    auto& w = rw.bytes();
    rw.begin(rt::Name);
    w.u16(0x0020);
    w.u8(0);
    w.u8(1);
    w.u16(static_cast<std::uint16_t>(formula.size()));
    w.u16(0);
    w.u16(static_cast<std::uint16_t>(sheetIndex + 1));
    w.u32(0);
    w.u8(0);
    w.u8(code);
    w.bytes(formula);
    rw.end();
}

bool rowHasRecord(const Row& row)
{
    // A row needs a ROW record when it has a height, a flag, or a cell with content or a
    // non-default style. Rows that are all empty and unstyled are left out of the stream.
    if (row.heightTwips != 0 || row.customHeight || row.hidden)
        return true;
    return std::any_of(row.cells.begin(), row.cells.end(), [](const Cell& c) { return !c.isEmpty() || c.style != 0; });
}

// Shared strings in order of first use, found again through an open-address
// table of their positions (no copy of the strings). Kept from a file, the
// table is made when the first string is added.
class SharedStrings {
public:
    const std::vector<QString>& list() const { return m_list; }

    // Takes the strings of a file as they are, equal ones included.
    void keep(std::vector<QString> strings)
    {
        // The slot table is cleared, not rebuilt, so duplicates in a file's table keep their own
        // indexes, which its LABELSST records use. The lookup table is built by the next add.
        m_list = std::move(strings);
        m_slots.clear();
    }

    std::uint32_t add(const QString& text)
    {
        // Built on first use, with at least 1024 slots and at least twice the kept strings.
        if (m_slots.empty())
            rebuild(std::max<std::size_t>(1024, m_list.size() * 2));
        const std::size_t hash = qHash(text);
        // Linear probing: the slot count is a power of two, so the mask wraps the probe.
        std::size_t slot = hash & m_mask;
        for (; m_slots[slot] != kFree; slot = (slot + 1) & m_mask)
            if (m_list[m_slots[slot]] == text)
                return m_slots[slot];
        const auto index = static_cast<std::uint32_t>(m_list.size());
        m_list.push_back(text);
        m_slots[slot] = index;
        // Keeping at most half the slots full means a probe always meets a free slot; the 513th
        // string in 1024 slots doubles them to 2048.
        if (m_list.size() * 2 > m_slots.size())
            rebuild(m_slots.size() * 2);
        return index;
    }

private:
    static constexpr std::uint32_t kFree = UINT32_MAX;

    // Room for twice the strings at least; the first of equal strings is the one found.
    void rebuild(std::size_t atLeast)
    {
        // The size is the smallest power of two from 1024 up that reaches atLeast: 3000 gives
        // 4096.
        std::size_t size = 1024;
        while (size < atLeast)
            size *= 2;
        m_slots.assign(size, kFree);
        m_mask = size - 1;
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            std::size_t slot = qHash(m_list[i]) & m_mask;
            bool seen = false;
            for (; m_slots[slot] != kFree; slot = (slot + 1) & m_mask)
                if ((seen = m_list[m_slots[slot]] == m_list[i]))
                    break;
            // A string equal to an earlier one gets no slot, so lookups find the earliest index.
            if (!seen)
                m_slots[slot] = static_cast<std::uint32_t>(i);
        }
    }

public:
    // Empties the strings not marked used: a text replaced or deleted (an old
    // password) leaves nothing in the file. Their places stay, so that the
    // kept blocks' indexes hold; an emptied place now holds "".
    void blankUnused(const std::vector<std::uint32_t>& uses)
    {
        // A position past the end of uses counts as unused. Blanked positions keep their slots, so
        // a later add of the old text probes past them and appends a new copy.
        for (std::size_t i = 0; i < m_list.size(); ++i)
            if ((i >= uses.size() || uses[i] == 0) && !m_list[i].isEmpty())
                m_list[i] = QString();
    }

private:
    std::vector<QString> m_list;
    std::vector<std::uint32_t> m_slots;
    std::size_t m_mask = 0;
};

// One row block as the sheet stores it: the ROW records of its rows, their
// cells, then the DBCELL, whose offsets are relative, so that the bytes can
// be copied to wherever the block lands in a later write.
struct EncodedBlock {
    // Set when the bytes cannot be reused: a block from a file that describeStoredBlock rejects, a
    // block moveRowsUp could not rebuild, or one added past the kept blocks.
    bool stale = false;                // to be encoded whatever changed
    std::vector<std::uint8_t> bytes;   // empty when no row of the block has a record
    std::size_t dbCell = 0;            // where the DBCELL starts in bytes
    // encode and assembleBlock count the block's LABELSST records here, and write() sums these
    // counts into the SST total.
    std::uint32_t texts = 0;           // LABELSST records
    // -1 when the block has no ROW record; SheetWriter takes the INDEX row span from the first and
    // last non-empty blocks.
    int firstRow = -1;                 // rows with a ROW record
    int lastRow = -1;
    // These bounds feed DIMENSIONS; -1 and kMaxColumns mean the block has no cell.
    int firstCellRow = -1;             // cells with content or a style
    int lastCellRow = -1;
    int firstColumn = kMaxColumns;
    int lastColumn = -1;
};

// Calls visit(type, data) for each record of a block; false when the bytes
// are not whole records.
template <typename Visit>
bool forEachRecord(const std::vector<std::uint8_t>& bytes, Visit visit)
{
    // Reads each header as a little-endian type and size. Ten bytes holding one record of 6 data
    // bytes give one visit and true. One to three bytes left over give false, and so does a size
    // running past the end, before that record is visited.
    std::size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const std::uint16_t type = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        const std::size_t size = bytes[pos + 2] | (bytes[pos + 3] << 8);
        if (pos + 4 + size > bytes.size())
            return false;
        visit(type, std::span<const std::uint8_t>(bytes.data() + pos + 4, size));
        pos += 4 + size;
    }
    return pos == bytes.size();
}

// What the writer needs to know of a block read from a file: where its rows
// and cells lie and how many shared strings it uses. False when the bytes are
// not whole records ending in a DBCELL.
bool describeStoredBlock(EncodedBlock& block)
{
    // Takes every record other than ROW and DBCELL with at least 4 data bytes as a cell record,
    // with its row and first column in the first two words. MULRK and MULBLANK span several
    // columns: a MULRK of 22 data bytes holds (22 - 6) / 6 = 2 cells, so it covers its first
    // column and the next. dbCell is overwritten at every record, so it ends as the start of the
    // last one, which must be the DBCELL.
    std::uint16_t lastType = 0;
    std::size_t offset = 0;
    const bool whole = forEachRecord(block.bytes, [&](std::uint16_t type, std::span<const std::uint8_t> data) {
        const std::size_t size = data.size();
        const int row = size >= 2 ? data[0] | (data[1] << 8) : -1;
        const int firstColumn = size >= 4 ? data[2] | (data[3] << 8) : -1;
        int lastColumn = firstColumn;
        if ((type == rt::MulRk || type == rt::MulBlank) && size >= 6)
            lastColumn = firstColumn + static_cast<int>((size - 6) / (type == rt::MulRk ? 6 : 2)) - 1;
        if (type == rt::Row) {
            if (block.firstRow < 0)
                block.firstRow = row;
            block.lastRow = std::max(block.lastRow, row);
        } else if (type != rt::DbCell && row >= 0 && firstColumn >= 0) {
            if (block.firstCellRow < 0 || row < block.firstCellRow)
                block.firstCellRow = row;
            block.lastCellRow = std::max(block.lastCellRow, row);
            block.firstColumn = std::min(block.firstColumn, firstColumn);
            block.lastColumn = std::max(block.lastColumn, lastColumn);
            block.texts += type == rt::LabelSst ? 1 : 0;
        }
        block.dbCell = offset;
        offset += 4 + size;
        lastType = type;
    });
    return whole && lastType == rt::DbCell && block.firstRow >= 0;
}

// Closes a block with its DBCELL: where the block's first ROW record lies,
// then where each row's cells start, each from the previous one. Returns
// where the DBCELL starts.
std::size_t writeDbCell(std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& rowStarts)
{
    // The block's first ROW record sits at byte 0, so the DBCELL's own offset is also its distance
    // back to that record. Row offsets count from 20, the end of the first ROW record. With ROW
    // records ending at 60 and cells starting at 60, 90 and 130, the offsets are 40, 30 and 40.
    const std::size_t dbCell = bytes.size();
    RecordWriter rw(bytes);
    ByteWriter& w = rw.bytes();
    rw.begin(rt::DbCell);
    w.u32(static_cast<std::uint32_t>(dbCell));
    std::size_t previous = 20;   // the end of the first ROW record
    for (std::size_t start : rowStarts) {
        w.u16(static_cast<std::uint16_t>(start - previous));
        previous = start;
    }
    rw.end();
    return dbCell;
}

// Counts (or uncounts) the shared strings that LABELSST records take.
void countTextUses(std::span<const std::uint8_t> records, std::vector<std::uint32_t>& uses, bool add)
{
    // The string index of a LABELSST sits at data offset 6, after row, column and XF, hence at
    // record offset 10. uses grows as needed, at least doubling, and uncounting stops at zero.
    // Scanning ends quietly at the first record that runs past the bytes.
    std::size_t pos = 0;
    while (pos + 4 <= records.size()) {
        const std::uint16_t type = static_cast<std::uint16_t>(records[pos] | (records[pos + 1] << 8));
        const std::size_t size = records[pos + 2] | (records[pos + 3] << 8);
        if (pos + 4 + size > records.size())
            return;
        if (type == rt::LabelSst && size >= 10) {
            const std::uint8_t* index = records.data() + pos + 10;
            const std::uint32_t at = index[0] | (index[1] << 8) | (index[2] << 16) | (std::uint32_t(index[3]) << 24);
            if (at >= uses.size())
                uses.resize(std::max<std::size_t>(at + 1, uses.size() * 2));
            if (add)
                ++uses[at];
            else if (uses[at] > 0)
                --uses[at];
        }
        pos += 4 + size;
    }
}

// One row of a kept block: its ROW record and its cell records, as they lie.
struct StoredRow {
    int row = 0;
    // Spans into the old block's bytes, valid only while those bytes are neither moved nor freed;
    // moveRowsUp keeps the old blocks alive until the new ones are assembled.
    std::span<const std::uint8_t> rowRecord;
    std::span<const std::uint8_t> cells;
    int firstColumn = kMaxColumns;
    int lastColumn = -1;
    std::uint32_t texts = 0;
    // Set once the row is copied into a new block, so its strings stay counted.
    bool moved = false;
};

bool isPlainCellRecord(std::uint16_t type)
{
    // Only these records have the row, column and XF layout that assembleBlock renumbers; any
    // other record in a block keeps the block from being moved.
    switch (type) {
    case rt::LabelSst: case rt::Rk: case rt::Number: case rt::Blank: case rt::MulBlank: case rt::MulRk: case rt::BoolErr:
        return true;
    default:
        return false;
    }
}

// The rows of a block laid out as the encoder lays them out (ROW records in
// order, then the cells of each row together, then the DBCELL); nothing when
// it is laid out otherwise.
std::optional<std::vector<StoredRow>> storedRows(const EncodedBlock& block)
{
    // Accepts a block only when all of these hold: the ROW records come first, in strictly
    // ascending rows; each cell record belongs to a row with a ROW record; the cells of a row lie
    // together, and the rows' cells come in row order; the bytes end right after the DBCELL. A row
    // with a ROW record and no cells keeps an empty cells span.
    std::vector<StoredRow> rows;
    const std::vector<std::uint8_t>& bytes = block.bytes;
    std::size_t pos = 0;
    std::size_t cellRow = 0;
    bool inCells = false;
    bool closed = false;
    while (pos + 4 <= bytes.size() && !closed) {
        const std::uint16_t type = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        const std::size_t size = bytes[pos + 2] | (bytes[pos + 3] << 8);
        // Every record but DBCELL must carry a row and a column, so fewer than 4 data bytes
        // rejects the block.
        if (pos + 4 + size > bytes.size() || (type != rt::DbCell && size < 4))
            return std::nullopt;
        const std::span<const std::uint8_t> record(bytes.data() + pos, 4 + size);
        const int row = type == rt::DbCell ? -1 : record[4] | (record[5] << 8);
        if (type == rt::Row) {
            if (inCells || (!rows.empty() && row <= rows.back().row))
                return std::nullopt;
            rows.push_back({row, record, {}});
        } else if (type == rt::DbCell) {
            closed = true;
        } else if (isPlainCellRecord(type)) {
            inCells = true;
            // cellRow only moves forward, so a cell record for a row above one already seen
            // rejects the block.
            while (cellRow < rows.size() && rows[cellRow].row < row)
                ++cellRow;
            if (cellRow == rows.size() || rows[cellRow].row != row)
                return std::nullopt;
            StoredRow& stored = rows[cellRow];
            // A row's cells grow only by the record that directly follows them; a record of the
            // same row further on rejects the block.
            if (stored.cells.empty())
                stored.cells = record;
            else if (stored.cells.data() + stored.cells.size() == record.data())
                stored.cells = {stored.cells.data(), stored.cells.size() + record.size()};
            else
                return std::nullopt;
            const int column = record[6] | (record[7] << 8);
            int lastColumn = column;
            if ((type == rt::MulRk || type == rt::MulBlank) && size >= 6)
                lastColumn = column + static_cast<int>((size - 6) / (type == rt::MulRk ? 6 : 2)) - 1;
            stored.firstColumn = std::min(stored.firstColumn, column);
            stored.lastColumn = std::max(stored.lastColumn, lastColumn);
            stored.texts += type == rt::LabelSst ? 1 : 0;
        } else {
            return std::nullopt;
        }
        pos += 4 + size;
    }
    if (!closed || pos != bytes.size())
        return std::nullopt;
    return rows;
}

// A block made of kept rows, each under its new row number.
EncodedBlock assembleBlock(const std::vector<std::pair<int, StoredRow*>>& rows)
{
    // rows pairs each new row number with the stored row it takes, in ascending order of new rows.
    // The row field at bytes 4-5 of the ROW record and of every cell record is rewritten to the
    // new number. The reserve counts the DBCELL: a 4-byte header, a 4-byte offset and 2 bytes a
    // row. Each taken row is marked moved, and an empty list gives an empty block, which
    // SheetWriter skips.
    EncodedBlock out;
    if (rows.empty())
        return out;
    std::vector<std::uint8_t>& bytes = out.bytes;
    std::size_t size = 8 + 2 * rows.size();
    for (const auto& [row, stored] : rows)
        size += stored->rowRecord.size() + stored->cells.size();
    bytes.reserve(size);
    for (const auto& [row, stored] : rows) {
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), stored->rowRecord.begin(), stored->rowRecord.end());
        storeLittleEndian(bytes.data() + at + 4, static_cast<std::uint16_t>(row), 2);
    }
    out.firstRow = rows.front().first;
    out.lastRow = rows.back().first;
    std::vector<std::size_t> rowStarts;
    rowStarts.reserve(rows.size());
    for (const auto& [row, stored] : rows) {
        stored->moved = true;
        rowStarts.push_back(bytes.size());
        std::size_t at = bytes.size();
        bytes.insert(bytes.end(), stored->cells.begin(), stored->cells.end());
        // Walks the copied records by their sizes; storedRows has made sure the cells span whole
        // records.
        while (at + 4 <= bytes.size()) {
            storeLittleEndian(bytes.data() + at + 4, static_cast<std::uint16_t>(row), 2);
            at += 4 + (bytes[at + 2] | (bytes[at + 3] << 8));
        }
        // A row with no cells still gets its DBCELL offset but does not widen the cell bounds.
        if (stored->cells.empty())
            continue;
        if (out.firstCellRow < 0)
            out.firstCellRow = row;
        out.lastCellRow = row;
        out.firstColumn = std::min(out.firstColumn, stored->firstColumn);
        out.lastColumn = std::max(out.lastColumn, stored->lastColumn);
        out.texts += stored->texts;
    }
    out.dbCell = writeDbCell(bytes, rowStarts);
    return out;
}

// Runs work(from, to) over [begin, end) in two halves, the second on a
// thread of its own when one can be had.
template <typename Work>
void inTwoHalves(std::size_t begin, std::size_t end, const Work& work)
{
    // Below 64 items, or with fewer than two hardware threads, everything runs on the caller;
    // otherwise work must accept being run at once on disjoint ranges. If no thread can be
    // started, the caller runs the second half after the first. The jthread joins when helper is
    // destroyed on return, so both halves are done by then.
    constexpr std::size_t kWorthAThread = 64;
    if (end - begin < kWorthAThread || std::thread::hardware_concurrency() < 2) {
        work(begin, end);
        return;
    }
    const std::size_t middle = begin + (end - begin) / 2;
    std::optional<std::jthread> helper;
    try {
        helper.emplace([&] { work(middle, end); });
    } catch (const std::system_error&) {
    }
    work(begin, middle);
    if (!helper)
        work(middle, end);
}

// After `removedRow` was removed, the blocks from its own on: each block
// not marked changed is made of the kept rows below, moved up one. Blocks
// marked changed, or whose rows come from a block not kept whole, are left
// stale, for the encoder. With `uses`, the strings of the rows not moved
// (the removed one, those of stale blocks) are uncounted.
void moveRowsUp(std::vector<EncodedBlock>& blocks, std::size_t count, int removedRow, const RowChanges& changes,
                std::vector<std::uint32_t>* uses)
{
    // New row n takes old row n when n is below removedRow, and old row n + 1 otherwise. With
    // removedRow 40, new block 1 (rows 32-63) takes old rows 32-39 and 41-64, which lie in old
    // blocks 1 and 2. A new block with nothing left to take becomes empty and is kept.
    const std::size_t first = static_cast<std::size_t>(removedRow / kRowsPerBlock);
    // The removed row lies past every kept block, so no kept block moves; new blocks are only
    // added, and stale.
    if (first >= blocks.size()) {
        const std::size_t kept = blocks.size();
        blocks.resize(count);
        for (std::size_t b = kept; b < count; ++b)
            blocks[b].stale = true;
        return;
    }
    // The old blocks from the removed row's block on are moved out and parsed in parallel. Their
    // bytes stay in old, which the StoredRow spans point into, until the function returns.
    std::vector<EncodedBlock> old(std::make_move_iterator(blocks.begin() + static_cast<std::ptrdiff_t>(first)),
                                  std::make_move_iterator(blocks.end()));
    std::vector<std::optional<std::vector<StoredRow>>> oldRows(old.size());
    inTwoHalves(0, old.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            if (!old[b].stale && !old[b].bytes.empty())
                oldRows[b] = storedRows(old[b]);
    });
    blocks.resize(first);
    blocks.resize(count);
    // Each new block takes rows of its own: the halves share nothing they write.
    inTwoHalves(first, count, [&](std::size_t fromBlock, std::size_t toBlock) {
        std::vector<std::pair<int, StoredRow*>> rows;
        for (std::size_t b = fromBlock; b < toBlock; ++b) {
            blocks[b].stale = true;
            if (changes.changed(static_cast<int>(b)))
                continue;
            rows.clear();
            bool whole = true;
            for (int n = static_cast<int>(b) * kRowsPerBlock; whole && n < static_cast<int>(b + 1) * kRowsPerBlock; ++n) {
                const int from = n < removedRow ? n : n + 1;
                // ob indexes old, which starts at block first.
                const std::size_t ob = static_cast<std::size_t>(from / kRowsPerBlock) - first;
                if (ob >= old.size())
                    break;
                // An old block that is empty and not stale has no rows to give. A stale one fails
                // the next test and leaves the new block stale.
                if (old[ob].bytes.empty() && !old[ob].stale)
                    continue;
                auto& stored = oldRows[ob];
                if (!stored) {
                    whole = false;
                    break;
                }
                const auto at = std::lower_bound(stored->begin(), stored->end(), from,
                                                 [](const StoredRow& r, int row) { return r.row < row; });
                if (at != stored->end() && at->row == from)
                    rows.emplace_back(n, &*at);
            }
            // assembleBlock returns a fresh block, which clears the stale flag; otherwise the flag
            // set above sends the block to the encoder.
            if (whole)
                blocks[b] = assembleBlock(rows);
        }
    });
    if (!uses)
        return;
    // Strings of old blocks that were not parsed are uncounted wholesale; encodeBlocks counts
    // again whatever it re-encodes. Rows that were copied keep their counts, since their LABELSST
    // records live on in the new blocks.
    for (std::size_t b = 0; b < old.size(); ++b) {
        if (!oldRows[b]) {
            countTextUses(old[b].bytes, *uses, false);
            continue;
        }
        for (const StoredRow& stored : *oldRows[b])
            if (!stored.moved)
                countTextUses(stored.cells, *uses, false);
    }
}

class BlockEncoder {
public:
    // Encodes row blocks of one sheet on demand. Every text passes through the shared strings, so
    // encoding adds to that table.
    BlockEncoder(const Sheet& sheet, std::size_t styleCount, SharedStrings& strings)
        : m_sheet(sheet), m_styleCount(styleCount), m_strings(strings)
    {
    }

    Status encode(int block, EncodedBlock& out)
    {
        // out is reset first. On an error it is left part-written, and encodeBlocks then returns
        // with the kept state invalid.
        out = EncodedBlock{};
        const int first = block * kRowsPerBlock;
        const int end = std::min<int>(first + kRowsPerBlock, static_cast<int>(m_sheet.rows.size()));
        std::vector<int> rows;
        for (int r = first; r < end; ++r)
            if (rowHasRecord(m_sheet.rows[static_cast<std::size_t>(r)]))
                rows.push_back(r);
        // A block with no row that needs a record keeps empty bytes, and the sheet leaves it out.
        if (rows.empty())
            return success();
        out.firstRow = rows.front();
        out.lastRow = rows.back();

        std::vector<std::uint8_t>& bytes = out.bytes;
        // Room for one ROW record and about six small cell records per row.
        bytes.reserve(rows.size() * (20 + 6 * 14));
        RecordWriter rw(bytes);
        ByteWriter& w = rw.bytes();
        for (int r : rows) {
            const Row& row = m_sheet.rows[static_cast<std::size_t>(r)];
            if (row.cells.size() > kMaxColumns)
                return Error::make(ErrorCode::TooLarge, "more than 256 columns in " + m_sheet.name.toStdString());
            int firstCell = -1, lastCell = -1;
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                if (row.cells[c].isEmpty() && row.cells[c].style == 0)
                    continue;
                if (firstCell < 0)
                    firstCell = static_cast<int>(c);
                lastCell = static_cast<int>(c);
            }
            if (firstCell >= 0) {
                if (out.firstCellRow < 0)
                    out.firstCellRow = r;
                out.lastCellRow = r;
                out.firstColumn = std::min(out.firstColumn, firstCell);
                out.lastColumn = std::max(out.lastColumn, lastCell);
            }
            rw.begin(rt::Row);
            w.u16(static_cast<std::uint16_t>(r));
            // First column and one past the last: cells at columns 2 and 5 give 2 and 6, and a row
            // without cells gives 0 and 0.
            w.u16(static_cast<std::uint16_t>(firstCell < 0 ? 0 : firstCell));
            w.u16(static_cast<std::uint16_t>(firstCell < 0 ? 0 : lastCell + 1));
            // A row without its own height stores the sheet's default. This is why encodeBlocks
            // drops the kept blocks when that default changes.
            w.u16(row.heightTwips != 0 ? row.heightTwips : m_sheet.defaultRowHeightTwips);
            w.u16(0);
            w.u16(0);
            // 0x20 marks the row hidden and 0x40 its height set by hand; the XF word is the cell
            // XF of the default style.
            w.u8(static_cast<std::uint8_t>((row.hidden ? 0x20 : 0) | (row.customHeight ? 0x40 : 0)));
            w.u8(0x01);
            w.u16(static_cast<std::uint16_t>(kStyleXfCount));
            rw.end();
        }
        std::vector<std::size_t> rowStarts;
        // Cells follow all the ROW records, each row's cells together, in the layout storedRows
        // accepts.
        for (int r : rows) {
            rowStarts.push_back(bytes.size());
            if (auto status = writeCells(static_cast<std::uint16_t>(r), m_sheet.rows[static_cast<std::size_t>(r)], out); !status)
                return status;
        }
        out.dbCell = writeDbCell(bytes, rowStarts);
        return success();
    }

private:
    // One cell record in a single append: header, row, column, XF, then the value.
    template <std::size_t N>
    static void cellRecord(std::vector<std::uint8_t>& out, std::uint16_t type, std::uint16_t r, std::uint16_t column,
                           std::uint16_t xf, const std::uint8_t (&value)[N])
    {
        // Builds the whole record on the stack: a 4-byte header with size 6 + N, then row, column
        // and XF, then the N value bytes. An RK record, with N = 4, is 14 bytes in one insert.
        std::uint8_t bytes[10 + N] = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8),
                                      static_cast<std::uint8_t>(6 + N), 0,
                                      static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                                      static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(column >> 8),
                                      static_cast<std::uint8_t>(xf), static_cast<std::uint8_t>(xf >> 8)};
        std::memcpy(bytes + 10, value, N);
        out.insert(out.end(), bytes, bytes + sizeof bytes);
    }

    Status writeCells(std::uint16_t r, const Row& row, EncodedBlock& block)
    {
        std::vector<std::uint8_t>& out = block.bytes;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell& cell = row.cells[c];
            // Style indexes are checked here as well, since write() itself checks only sheets and
            // columns.
            if (cell.style >= m_styleCount)
                return Error::make(ErrorCode::InvalidContent, "cell with an unknown style");
            const auto xf = static_cast<std::uint16_t>(kStyleXfCount + cell.style);
            const auto column = static_cast<std::uint16_t>(c);
            switch (cell.kind) {
            case CellKind::Empty:
                // An empty cell with the default style writes nothing. One with another style
                // becomes a BLANK, so the style stays.
                if (cell.style != 0) {
                    const std::uint8_t blank[10] = {static_cast<std::uint8_t>(rt::Blank), static_cast<std::uint8_t>(rt::Blank >> 8), 6, 0,
                                                    static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                                                    static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(column >> 8),
                                                    static_cast<std::uint8_t>(xf), static_cast<std::uint8_t>(xf >> 8)};
                    out.insert(out.end(), blank, blank + sizeof blank);
                }
                break;
            case CellKind::Text: {
                if (static_cast<std::size_t>(m_sheet.textOf(cell).size()) > kMaxTextLength)
                    return Error::make(ErrorCode::TooLarge, "a cell text longer than 32767 characters");
                std::uint8_t index[4];
                storeLittleEndian(index, sharedIndexOf(cell), 4);
                cellRecord(out, rt::LabelSst, r, column, xf, index);
                ++block.texts;
                break;
            }
            case CellKind::Number:
                // RK when the value fits its 30 bits, else the full double in a NUMBER record.
                if (auto rk = encodeRk(cell.number)) {
                    std::uint8_t value[4];
                    storeLittleEndian(value, *rk, 4);
                    cellRecord(out, rt::Rk, r, column, xf, value);
                } else {
                    std::uint8_t value[8];
                    storeLittleEndian(value, std::bit_cast<std::uint64_t>(cell.number), 8);
                    cellRecord(out, rt::Number, r, column, xf, value);
                }
                break;
            case CellKind::Boolean:
            case CellKind::Error: {
                // The value byte, then 1 for an error code or 0 for a boolean.
                const std::uint8_t value[2] = {cell.code, static_cast<std::uint8_t>(cell.kind == CellKind::Error ? 1 : 0)};
                cellRecord(out, rt::BoolErr, r, column, xf, value);
                break;
            }
            }
        }
        return success();
    }

    // The cell's text in the shared strings, looked up once for each of the sheet's texts.
    std::uint32_t sharedIndexOf(const Cell& cell)
    {
        // Each text of the sheet is added to the shared strings once, however many cells hold it;
        // the cache is sized at the first text cell. An index outside texts goes straight to add,
        // as the empty string that textOf gives for it.
        if (cell.textIndex >= m_sheet.texts.size())
            return m_strings.add(m_sheet.textOf(cell));
        if (m_sharedIndex.empty())
            m_sharedIndex.assign(m_sheet.texts.size(), kNotShared);
        std::uint32_t& shared = m_sharedIndex[cell.textIndex];
        if (shared == kNotShared)
            shared = m_strings.add(m_sheet.texts[cell.textIndex]);
        return shared;
    }

    static constexpr std::uint32_t kNotShared = UINT32_MAX;
    const Sheet& m_sheet;
    std::size_t m_styleCount;
    SharedStrings& m_strings;
    std::vector<std::uint32_t> m_sharedIndex;   // by the sheet's text
};

// A worksheet substream around its encoded row blocks.
class SheetWriter {
public:
    // Records go into the stream's own buffer through m_rw, while row blocks are referenced, not
    // copied. m_rw.position() counts only own bytes and marks where to patch. m_out.position()
    // gives the place in the whole stream that the INDEX entries need.
    SheetWriter(PlannedStream& out, const Sheet& sheet, bool active)
        : m_out(out), m_rw(out.own()), m_w(m_rw.bytes()), m_sheet(sheet), m_active(active)
    {
    }

    // Blocks marked in `reused` add their stream range to reusedRanges.
    void write(const std::vector<EncodedBlock>& blocks, const std::bitset<kRowBlocks>& reused,
               std::vector<StreamRange>& reusedRanges)
    {
        // INDEX is written with zeros and patched as its targets appear: the DEFCOLWIDTH position
        // once it is known, and each block's DBCELL position as the block is placed. Patching
        // needs INDEX to come before both.
        m_rw.begin(rt::Bof);
        m_w.u16(rt::kBiff8);
        m_w.u16(rt::kBofWorksheet);
        m_w.u16(0x0DBB);
        m_w.u16(0x07CC);
        m_w.u32(0x000000C1);
        m_w.u32(0x00000806);
        m_rw.end();

        const EncodedBlock* firstBlock = nullptr;
        const EncodedBlock* lastBlock = nullptr;
        std::size_t blockCount = 0;
        // Only non-empty blocks get an INDEX entry, and the row span runs from the first of them
        // to one past the last.
        for (const EncodedBlock& block : blocks)
            if (!block.bytes.empty()) {
                firstBlock = firstBlock ? firstBlock : &block;
                lastBlock = &block;
                ++blockCount;
            }

        const std::size_t indexStart = m_rw.position();
        m_rw.begin(rt::Index);
        m_w.u32(0);
        m_w.u32(firstBlock ? static_cast<std::uint32_t>(firstBlock->firstRow) : 0);
        m_w.u32(lastBlock ? static_cast<std::uint32_t>(lastBlock->lastRow + 1) : 0);
        m_w.u32(0);   // DEFCOLWIDTH offset, patched
        // One placeholder per non-empty block, filled in the block loop below in the same order.
        m_w.zeros(blockCount * 4);
        m_rw.end();

        m_rw.record(rt::CalcMode, {1});
        m_rw.record(rt::CalcCount, {100});
        m_rw.record(rt::RefMode, {1});
        m_rw.record(rt::Iteration, {0});
        m_rw.recordF64(rt::Delta, 0.001);
        m_rw.record(rt::SaveRecalc, {1});
        writePageSetup();

        // INDEX data offset 12, after the reserved word and the two row bounds; the 4 skips the
        // record header.
        m_w.patchU32(indexStart + 4 + 12, static_cast<std::uint32_t>(m_out.position()));
        m_rw.record(rt::DefColWidth, {m_sheet.defaultColumnWidth});
        if (m_sheet.standardWidth)
            m_rw.record(rt::StandardWidth, {*m_sheet.standardWidth});
        writeColumns();
        writeDimensions(blocks);

        std::size_t written = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::vector<std::uint8_t>& bytes = blocks[b].bytes;
            if (bytes.empty())
                continue;
            const std::size_t at = m_out.position();
            m_out.reference(bytes);
            // blocks[b].dbCell is relative to the block, so adding the block's stream position
            // gives the DBCELL's place in the stream.
            const std::size_t dbCell = at + blocks[b].dbCell;
            m_w.patchU32(indexStart + 4 + 16 + written * 4, static_cast<std::uint32_t>(dbCell));
            ++written;
            if (reused.test(b)) {
                // Adjacent reused blocks share one range: blocks at [1000, 1500) and [1500, 1800)
                // give [1000, 1800).
                if (!reusedRanges.empty() && reusedRanges.back().end == at)
                    reusedRanges.back().end = m_out.position();
                else
                    reusedRanges.push_back({at, m_out.position()});
            }
        }
        writeMergedCells();
        writeWindow();
        m_rw.begin(rt::Eof);
        m_rw.end();
    }

private:
    void writePageSetup()
    {
        const PageSetup& p = m_sheet.pageSetup;
        m_rw.record(rt::PrintHeaders, {p.printHeadings ? std::uint16_t(1) : std::uint16_t(0)});
        m_rw.record(rt::PrintGridlines, {p.printGridlines ? std::uint16_t(1) : std::uint16_t(0)});
        m_rw.record(rt::GridSet, {1});
        m_rw.begin(rt::Guts);
        m_w.zeros(8);
        m_rw.end();
        m_rw.record(rt::DefaultRowHeight, {0, m_sheet.defaultRowHeightTwips});
        m_rw.record(rt::WsBool, {static_cast<std::uint16_t>(0x04C1 | (p.fitToPage ? 0x0100 : 0))});
        // Row breaks span columns 0-255, and column breaks span rows 0-65535.
        writeBreaks(rt::HorizontalPageBreaks, p.rowBreaks, 0, 255);
        writeBreaks(rt::VerticalPageBreaks, p.columnBreaks, 0, 65535);
        writeHeaderFooter(rt::Header, p.header);
        writeHeaderFooter(rt::Footer, p.footer);
        m_rw.record(rt::HCenter, {p.centerHorizontally ? std::uint16_t(1) : std::uint16_t(0)});
        m_rw.record(rt::VCenter, {p.centerVertically ? std::uint16_t(1) : std::uint16_t(0)});
        m_rw.recordF64(rt::LeftMargin, p.leftMargin);
        m_rw.recordF64(rt::RightMargin, p.rightMargin);
        m_rw.recordF64(rt::TopMargin, p.topMargin);
        m_rw.recordF64(rt::BottomMargin, p.bottomMargin);
        m_rw.begin(rt::Setup);
        m_w.u16(p.paperSize);
        m_w.u16(p.scale);
        // An automatic first page number is stored as 1 without the 0x80 flag; the flag marks a
        // number that was set.
        m_w.u16(p.firstPageNumber.value_or(1));
        m_w.u16(p.fitWidth);
        m_w.u16(p.fitHeight);
        // 0x04 is set when the printer settings are not valid, the opposite of the field, so the
        // default page setup gives 0x02 | 0x04 = 0x06. printErrors takes bits 10-11.
        m_w.u16(static_cast<std::uint16_t>((p.overThenDown ? 0x0001 : 0) | (p.orientation == Orientation::Portrait ? 0x0002 : 0)
                                           | (p.printerSettingsValid ? 0 : 0x0004) | (p.blackAndWhite ? 0x0008 : 0)
                                           | (p.draft ? 0x0010 : 0) | (p.printNotes ? 0x0020 : 0)
                                           | (p.firstPageNumber ? 0x0080 : 0) | ((p.printErrors & 0x03) << 10)));
        m_w.u16(p.horizontalResolution);
        m_w.u16(p.verticalResolution);
        m_w.f64(p.headerMargin);
        m_w.f64(p.footerMargin);
        m_w.u16(p.copies);
        m_rw.end();
    }

    void writeBreaks(std::uint16_t type, const std::vector<std::uint16_t>& breaks, std::uint16_t from, std::uint16_t to)
    {
        // Each break takes 6 bytes, so 1000 breaks make 6002 data bytes, within one record.
        constexpr std::size_t kPerRecord = 1000;
        for (std::size_t start = 0; start < breaks.size(); start += kPerRecord) {
            const std::size_t n = std::min(kPerRecord, breaks.size() - start);
            m_rw.begin(type);
            m_w.u16(static_cast<std::uint16_t>(n));
            for (std::size_t i = start; i < start + n; ++i) {
                m_w.u16(breaks[i]);
                m_w.u16(from);
                m_w.u16(to);
            }
            m_rw.end();
        }
    }

    void writeHeaderFooter(std::uint16_t type, const QString& text)
    {
        // An empty text writes the record with no data.
        m_rw.begin(type);
        if (!text.isEmpty())
            m_rw.string(text, false);
        m_rw.end();
    }

    void writeColumns()
    {
        // Runs of equal non-default columns share one COLINFO, so columns 0-2 alike and column 3
        // different give two records. A column with no width of its own gets the sheet default,
        // and only a column with its own width gets the 0x0002 flag.
        const std::uint16_t defaultWidth = defaultColumnWidthUnits(m_sheet);
        int c = 0;
        while (c < kMaxColumns) {
            const Column& column = m_sheet.columns[static_cast<std::size_t>(c)];
            if (column == Column{}) {
                ++c;
                continue;
            }
            int last = c;
            while (last + 1 < kMaxColumns && m_sheet.columns[static_cast<std::size_t>(last + 1)] == column)
                ++last;
            m_rw.begin(rt::ColInfo);
            m_w.u16(static_cast<std::uint16_t>(c));
            m_w.u16(static_cast<std::uint16_t>(last));
            m_w.u16(column.width != 0 ? column.width : defaultWidth);
            m_w.u16(static_cast<std::uint16_t>(kStyleXfCount + column.style));
            m_w.u16(static_cast<std::uint16_t>((column.hidden ? 0x0001 : 0) | (column.width != 0 ? 0x0002 : 0)));
            m_w.u16(0);
            m_rw.end();
            c = last + 1;
        }
    }

    void writeDimensions(const std::vector<EncodedBlock>& blocks)
    {
        // Built from the blocks' cell bounds, in block order. Cells in rows 3-10 and columns 1-4
        // give 3, 11, 1 and 5, with the end bounds exclusive. A sheet without cells gets all
        // zeros.
        int firstRow = -1, lastRow = -1, firstColumn = kMaxColumns, lastColumn = -1;
        for (const EncodedBlock& block : blocks) {
            if (block.firstCellRow < 0)
                continue;
            if (firstRow < 0)
                firstRow = block.firstCellRow;
            lastRow = block.lastCellRow;
            firstColumn = std::min(firstColumn, block.firstColumn);
            lastColumn = std::max(lastColumn, block.lastColumn);
        }
        m_rw.begin(rt::Dimensions);
        if (firstRow < 0) {
            m_w.zeros(14);
        } else {
            m_w.u32(static_cast<std::uint32_t>(firstRow));
            m_w.u32(static_cast<std::uint32_t>(lastRow + 1));
            m_w.u16(static_cast<std::uint16_t>(firstColumn));
            m_w.u16(static_cast<std::uint16_t>(lastColumn + 1));
            m_w.u16(0);
        }
        m_rw.end();
    }

    void writeMergedCells()
    {
        // 8 bytes a range, so 1000 ranges make 8002 data bytes.
        constexpr std::size_t kPerRecord = 1000;
        const auto& merged = m_sheet.mergedCells;
        for (std::size_t start = 0; start < merged.size(); start += kPerRecord) {
            const std::size_t n = std::min(kPerRecord, merged.size() - start);
            m_rw.begin(rt::MergedCells);
            m_w.u16(static_cast<std::uint16_t>(n));
            for (std::size_t i = start; i < start + n; ++i) {
                m_w.u16(static_cast<std::uint16_t>(merged[i].firstRow));
                m_w.u16(static_cast<std::uint16_t>(merged[i].lastRow));
                m_w.u16(static_cast<std::uint16_t>(merged[i].firstColumn));
                m_w.u16(static_cast<std::uint16_t>(merged[i].lastColumn));
            }
            m_rw.end();
        }
    }

    void writeSelection(std::uint8_t pane, int row, int column)
    {
        // Selects the single active cell: the pane, the active cell, index 0 of one range, then
        // that range, with its columns as single bytes.
        m_rw.begin(rt::Selection);
        m_w.u8(pane);
        m_w.u16(static_cast<std::uint16_t>(row));
        m_w.u16(static_cast<std::uint16_t>(column));
        m_w.u16(0);
        m_w.u16(1);
        m_w.u16(static_cast<std::uint16_t>(row));
        m_w.u16(static_cast<std::uint16_t>(row));
        m_w.u8(static_cast<std::uint8_t>(column));
        m_w.u8(static_cast<std::uint8_t>(column));
        m_rw.end();
    }

    void writeWindow()
    {
        // When frozen, WINDOW2 shows row and column 0, and the first scrolled row and column go
        // into PANE instead, each at least at the split: frozenRows 2 with topRow 0 gives top 2.
        const bool frozen = m_sheet.frozenRows > 0 || m_sheet.frozenColumns > 0;
        std::uint16_t flags = 0x0004 | 0x0010 | 0x0020 | 0x0080;
        if (m_sheet.showGridlines)
            flags |= 0x0002;
        if (frozen)
            flags |= 0x0008 | 0x0100;
        if (m_active)
            flags |= 0x0200 | 0x0400;
        m_rw.begin(rt::Window2);
        m_w.u16(flags);
        m_w.u16(static_cast<std::uint16_t>(frozen ? 0 : m_sheet.topRow));
        m_w.u16(static_cast<std::uint16_t>(frozen ? 0 : m_sheet.leftColumn));
        m_w.u16(64);
        m_w.u16(0);
        m_w.u16(0);
        // Zoom 100 is stored as 0 and needs no SCL; any other zoom also gets an SCL record of
        // zoom/100.
        m_w.u16(m_sheet.zoom == 100 ? 0 : m_sheet.zoom);
        m_w.u16(0);
        m_w.u16(0);
        m_rw.end();
        if (m_sheet.zoom != 100)
            m_rw.record(rt::Scl, {m_sheet.zoom, 100});

        if (!frozen) {
            writeSelection(3, m_sheet.activeRow, m_sheet.activeColumn);
            return;
        }
        const int top = std::max(m_sheet.topRow, m_sheet.frozenRows);
        const int left = std::max(m_sheet.leftColumn, m_sheet.frozenColumns);
        std::uint8_t activePane = 0;
        // The pane holding the active cell: 2 when only rows are frozen, 1 when only columns are,
        // 0 when both are.
        if (m_sheet.frozenColumns == 0)
            activePane = 2;
        else if (m_sheet.frozenRows == 0)
            activePane = 1;
        m_rw.begin(rt::Pane);
        m_w.u16(static_cast<std::uint16_t>(m_sheet.frozenColumns));
        m_w.u16(static_cast<std::uint16_t>(m_sheet.frozenRows));
        m_w.u16(static_cast<std::uint16_t>(top));
        m_w.u16(static_cast<std::uint16_t>(left));
        m_w.u8(activePane);
        m_w.u8(0);
        m_rw.end();
        // A selection is written for pane 3 and, with both splits, for panes 1 and 2, then one for
        // the active cell in the active pane.
        writeSelection(3, 0, 0);
        if (m_sheet.frozenColumns > 0 && m_sheet.frozenRows > 0) {
            writeSelection(1, 0, left);
            writeSelection(2, top, 0);
        }
        writeSelection(activePane, m_sheet.activeRow, m_sheet.activeColumn);
    }

    PlannedStream& m_out;
    RecordWriter m_rw;
    ByteWriter& m_w;
    const Sheet& m_sheet;
    bool m_active;
};

// What a write checks of the workbook as a whole; the cells are checked as
// their blocks are encoded.
Status validateSheets(const Workbook& book)
{
    // Checks the sheet count (1 to 256), the style count, the names (valid and distinct, ignoring
    // case), the row count, the header and footer length and the column styles. Cells are left to
    // the encoder, so a write can still fail once encoding has begun.
    if (book.sheets.empty())
        return Error::make(ErrorCode::InvalidContent, "a workbook needs at least one sheet");
    if (book.styles.empty() || book.styles.size() > kMaxStyles)
        return Error::make(ErrorCode::TooLarge, "too many cell styles");
    if (book.sheets.size() > 256)
        return Error::make(ErrorCode::TooLarge, "too many sheets");
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const Sheet& sheet = book.sheets[i];
        if (!validSheetName(sheet.name))
            return Error::make(ErrorCode::InvalidContent, "invalid sheet name: " + sheet.name.toStdString());
        for (std::size_t j = 0; j < i; ++j)
            if (book.sheets[j].name.compare(sheet.name, Qt::CaseInsensitive) == 0)
                return Error::make(ErrorCode::InvalidContent, "two sheets named " + sheet.name.toStdString());
        if (sheet.rows.size() > kMaxRows)
            return Error::make(ErrorCode::TooLarge, "more than 65536 rows in " + sheet.name.toStdString());
        if (sheet.pageSetup.header.size() > 255 || sheet.pageSetup.footer.size() > 255)
            return Error::make(ErrorCode::TooLarge, "page header or footer longer than 255 characters");
        for (const Column& column : sheet.columns)
            if (column.style >= book.styles.size())
                return Error::make(ErrorCode::InvalidContent, "column with an unknown style");
    }
    return success();
}

} // namespace

void RowChanges::markRows(int firstRow, int lastRow)
{
    // Marks every block holding a row of the range, after clamping the range to the sheet: rows
    // 30-70 mark blocks 0, 1 and 2.
    const int first = std::max(firstRow, 0) / kRowsPerBlock;
    const int last = std::min(lastRow, kMaxRows - 1) / kRowsPerBlock;
    for (int block = first; block <= last; ++block)
        m_blocks.set(static_cast<std::size_t>(block));
}

void RowChanges::removeRow(int row)
{
    // Only one removal can be tracked. A second one, or a negative row, instead marks every block
    // from that row on, so those blocks are encoded again.
    if (m_removedRow >= 0 || row < 0 || row >= kMaxRows) {
        markRows(row, kMaxRows - 1);
        return;
    }
    const int first = row / kRowsPerBlock;
    // Blocks below the removed row move up with their rows, so a change marked in block b also
    // marks b - 1, and b keeps its mark. The removed row's own block is always marked.
    for (int block = first + 1; block < kRowBlocks; ++block)
        if (m_blocks.test(static_cast<std::size_t>(block)))
            m_blocks.set(static_cast<std::size_t>(block - 1));
    m_blocks.set(static_cast<std::size_t>(first));
    m_removedRow = row;
}

Status validateForWriting(const Workbook& book)
{
    // The full check, cells included, so a caller can learn of a problem before any block is
    // encoded.
    if (auto status = validateSheets(book); !status)
        return status;
    for (const Sheet& sheet : book.sheets)
        for (const Row& row : sheet.rows) {
            if (row.cells.size() > kMaxColumns)
                return Error::make(ErrorCode::TooLarge, "more than 256 columns in " + sheet.name.toStdString());
            for (const Cell& cell : row.cells) {
                if (cell.style >= book.styles.size())
                    return Error::make(ErrorCode::InvalidContent, "cell with an unknown style");
                if (cell.kind == CellKind::Text && static_cast<std::size_t>(sheet.textOf(cell).size()) > kMaxTextLength)
                    return Error::make(ErrorCode::TooLarge, "a cell text longer than 32767 characters");
            }
        }
    return success();
}

struct WorkbookWriter::Kept {
    struct Sheet {
        std::vector<EncodedBlock> blocks;       // by block number
        std::uint16_t defaultRowHeight = 0;     // ROW records of rows without their own height hold it
    };
    // False until a write finishes encoding every block or keep accepts a file's blocks; a false
    // state makes the next write encode every block afresh.
    bool valid = false;
    SharedStrings strings;
    // Size of the string table after the last full write. encodeBlocks starts over once the table
    // grows past it by more than max(1024, an eighth of it).
    std::size_t stringsAtFullWrite = 0;
    std::vector<Sheet> sheets;
    // By string: the LABELSST records of the kept blocks that take it,
    // counted at the first write that keeps blocks, then kept up to date.
    std::vector<std::uint32_t> textUses;
    // textUses holds real counts only while this is set.
    bool textUsesCounted = false;
};

PlannedStream::PlannedStream() = default;
PlannedStream::~PlannedStream() = default;
PlannedStream::PlannedStream(PlannedStream&&) noexcept = default;
PlannedStream& PlannedStream::operator=(PlannedStream&&) noexcept = default;

void PlannedStream::reference(std::span<const std::uint8_t> bytes)
{
    // Stores only a span, with the own-buffer position where it goes, so the bytes must stay alive
    // and unchanged until the stream is turned into bytes. The blocks that write() references
    // belong to the writer's kept state, which the next write or keep changes.
    if (bytes.empty())
        return;
    m_references.push_back({m_own.size(), bytes});
    m_referenced += bytes.size();
}

void PlannedStream::encryptWith(std::unique_ptr<StreamEncryptor> encryptor) { m_encryptor = std::move(encryptor); }

template <typename Visit>
void PlannedStream::forEachPiece(Visit visit) const
{
    // Interleaves own bytes and references by position: 100 own bytes with a 500-byte reference at
    // 40 give own bytes 0-40, the reference, then own bytes 40-100. References at the same
    // position follow each other with nothing between.
    std::size_t from = 0;
    for (const Reference& reference : m_references) {
        if (reference.at > from)
            visit(std::span<const std::uint8_t>(m_own.data() + from, reference.at - from));
        visit(reference.bytes);
        from = reference.at;
    }
    if (m_own.size() > from)
        visit(std::span<const std::uint8_t>(m_own.data() + from, m_own.size() - from));
}

Result<std::vector<std::uint8_t>> PlannedStream::bytes() const
{
    // Joins all pieces, then encrypts the whole stream in one call.
    std::vector<std::uint8_t> stream;
    stream.reserve(size());
    forEachPiece([&](std::span<const std::uint8_t> piece) { stream.insert(stream.end(), piece.begin(), piece.end()); });
    if (m_encryptor)
        if (auto status = m_encryptor->encrypt(stream); !status)
            return status.error();
    return stream;
}

Result<std::vector<std::uint8_t>> PlannedStream::fileBytes() const
{
    std::vector<std::uint8_t> file;
    // The reserve adds a hundredth and 4 KiB for the compound-file frame; the sink only appends,
    // so it never refuses.
    file.reserve(size() + size() / 100 + 4096);
    if (auto status = writeFile([&](std::span<const std::uint8_t> piece) {
            file.insert(file.end(), piece.begin(), piece.end());
            return true;
        });
        !status)
        return status.error();
    return file;
}

Status PlannedStream::writeFile(const std::function<bool(std::span<const std::uint8_t>)>& sink) const
{
    // The frame is sized from the stream size alone, so its header can be handed on before any
    // stream byte.
    auto frame = compoundFileFrame(size());
    if (!frame)
        return frame.error();
    const auto refused = [] { return Error::make(ErrorCode::Io, "the written file refused a piece"); };
    if (!sink(frame->header))
        return refused();

    // Pieces are gathered into chunks of whole records, each encrypted at its
    // place in the stream, then handed on.
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kChunk);
    // chunkStart is the stream offset of the current chunk, which is handed to the encryptor with
    // the chunk.
    std::size_t chunkStart = 0;
    Status status = success();
    const auto flush = [&] {
        // After a failure nothing more is encrypted or handed on; the remaining pieces are still
        // walked, then dropped.
        if (chunk.empty() || !status)
            return;
        if (m_encryptor)
            status = m_encryptor->encrypt(chunk, chunkStart);
        if (status && !sink(chunk))
            status = refused();
        chunkStart += chunk.size();
        chunk.clear();
    };
    forEachPiece([&](std::span<const std::uint8_t> piece) {
        while (!piece.empty()) {
            if (chunk.size() + piece.size() > kChunk)
                flush();
            std::size_t take = piece.size();
            if (take > kChunk) {
                // Larger than a chunk: as many whole records as fill one.
                take = 0;
                while (take + 4 <= piece.size()) {
                    const std::size_t record = 4 + (std::size_t(piece[take + 2]) | std::size_t(piece[take + 3]) << 8);
                    if (take > 0 && take + record > kChunk)
                        break;
                    take = std::min(take + record, piece.size());
                }
                take = std::max<std::size_t>(take, std::min<std::size_t>(4, piece.size()));
            }
            chunk.insert(chunk.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
            piece = piece.subspan(take);
        }
    });
    flush();
    if (!status)
        return status;
    if (!sink(frame->trailer))
        return refused();
    return success();
}

// Starts with an empty, invalid kept state, so the first write encodes every block.
WorkbookWriter::WorkbookWriter(WriteOptions options) : m_options(std::move(options)), m_kept(std::make_unique<Kept>()) {}
WorkbookWriter::~WorkbookWriter() = default;
WorkbookWriter::WorkbookWriter(WorkbookWriter&&) noexcept = default;
WorkbookWriter& WorkbookWriter::operator=(WorkbookWriter&&) noexcept = default;

Status WorkbookWriter::encodeBlocks(const Workbook& book, std::span<const RowChanges> changes, PlannedStream& written)
{
    // Brings each kept.sheets[i].blocks up to date with the book, reusing what it can. Reuse needs
    // all of these: a valid kept state, one RowChanges per sheet, the same sheet count, and a
    // string table that has not grown past the last full write by more than max(1024, an eighth).
    // With 20000 strings at that write, reuse stops above 22500, and a full write starts a fresh
    // table.
    Kept& kept = *m_kept;
    const std::size_t growth = std::max<std::size_t>(1024, kept.stringsAtFullWrite / 8);
    const bool reuse = kept.valid && changes.size() == book.sheets.size() && kept.sheets.size() == book.sheets.size()
        && kept.strings.list().size() <= kept.stringsAtFullWrite + growth;
    if (!reuse) {
        kept.strings = {};
        kept.sheets.assign(book.sheets.size(), {});
        kept.textUses.clear();
        kept.textUsesCounted = false;
    } else if (!kept.textUsesCounted) {
        kept.textUses.assign(kept.strings.list().size(), 0);
        for (const auto& keptSheet : kept.sheets)
            for (const EncodedBlock& block : keptSheet.blocks)
                countTextUses(block.bytes, kept.textUses, true);
        kept.textUsesCounted = true;
    }
    kept.valid = false;   // until every block is encoded
    written.reusedBlocks.assign(book.sheets.size(), {});
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const Sheet& sheet = book.sheets[i];
        std::vector<EncodedBlock>& blocks = kept.sheets[i].blocks;
        const std::size_t count = (sheet.rows.size() + kRowsPerBlock - 1) / kRowsPerBlock;
        // ROW records embed the default height for rows without one of their own, so a changed
        // default drops every kept block of the sheet.
        const bool sameHeight = kept.sheets[i].defaultRowHeight == sheet.defaultRowHeightTwips;
        std::size_t keptCount = sameHeight ? blocks.size() : 0;
        kept.sheets[i].defaultRowHeight = sheet.defaultRowHeightTwips;
        const int removedRow = reuse ? changes[i].removedRow() : -1;
        std::vector<std::uint32_t>* uses = kept.textUsesCounted ? &kept.textUses : nullptr;
        // After moveRowsUp every block is either rebuilt or stale, so all of them count as kept.
        if (removedRow >= 0 && sameHeight) {
            moveRowsUp(blocks, count, removedRow, changes[i], uses);
            keptCount = count;
        } else if (uses) {
            for (std::size_t b = count; b < blocks.size(); ++b)
                countTextUses(blocks[b].bytes, *uses, false);
        }
        blocks.resize(count);
        BlockEncoder encoder(sheet, book.styles.size(), kept.strings);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            // Blocks from the removed row's block on were rebuilt by moveRowsUp, which left the
            // changed ones stale, so here only staleness decides.
            const bool moved = removedRow >= 0 && b >= static_cast<std::size_t>(removedRow / kRowsPerBlock);
            if (reuse && b < keptCount && !blocks[b].stale && (moved || !changes[i].changed(static_cast<int>(b)))) {
                if (!blocks[b].bytes.empty())
                    written.reusedBlocks[i].set(b);
                continue;
            }
            // The old bytes are uncounted before encoding and the new ones counted after, which
            // keeps textUses equal to the LABELSST records of all kept blocks.
            if (uses)
                countTextUses(blocks[b].bytes, *uses, false);
            if (auto status = encoder.encode(static_cast<int>(b), blocks[b]); !status)
                return status;
            if (uses)
                countTextUses(blocks[b].bytes, *uses, true);
        }
    }
    if (!reuse) {
        // Full write: the table holds only strings in use, and its size becomes the baseline for
        // growth.
        kept.stringsAtFullWrite = kept.strings.list().size();
    } else {
        // Reuse: strings that no kept block refers to any more are blanked, and their positions
        // are kept.
        kept.textUses.resize(std::max(kept.textUses.size(), kept.strings.list().size()));
        kept.strings.blankUnused(kept.textUses);
    }
    kept.valid = true;
    return success();
}

void WorkbookWriter::keep(const Workbook& book, StoredRowBlocks stored)
{
    // Takes the row blocks and shared strings a reader stored, so the next write can reuse
    // unchanged blocks. Nothing is kept unless there is one block list per sheet, and the use
    // counts are taken as given. Blocks without stored bytes, and blocks that describeStoredBlock
    // rejects, are stale and will be encoded. Each b is touched by only one half.
    Kept kept;
    if (stored.blocks.size() == book.sheets.size()) {
        kept.strings.keep(std::move(stored.sharedStrings));
        kept.textUses = std::move(stored.textUses);
        kept.textUsesCounted = true;
        kept.stringsAtFullWrite = kept.strings.list().size();
        kept.sheets.resize(book.sheets.size());
        for (std::size_t i = 0; i < book.sheets.size(); ++i) {
            const Sheet& sheet = book.sheets[i];
            auto& storedBlocks = stored.blocks[i];
            kept.sheets[i].defaultRowHeight = sheet.defaultRowHeightTwips;
            auto& blocks = kept.sheets[i].blocks;
            blocks.resize((sheet.rows.size() + kRowsPerBlock - 1) / kRowsPerBlock);
            inTwoHalves(0, blocks.size(), [&](std::size_t from, std::size_t to) {
                for (std::size_t b = from; b < to; ++b) {
                    if (b < storedBlocks.size() && !storedBlocks[b].empty()) {
                        blocks[b].bytes = std::move(storedBlocks[b]);
                        blocks[b].stale = !describeStoredBlock(blocks[b]);
                    } else {
                        blocks[b].stale = true;
                    }
                }
            });
        }
        kept.valid = true;
    }
    *m_kept = std::move(kept);
}

Result<PlannedStream> WorkbookWriter::write(const Workbook& book, std::span<const RowChanges> changes)
{
    // Validates, encodes the blocks, then writes the globals substream into the own buffer,
    // followed by each worksheet. The returned stream references the kept blocks, so it must be
    // turned into bytes before this writer writes or keeps again.
    PlannedStream written;
    if (auto valid = validateSheets(book); !valid)
        return valid.error();
    if (auto encoded = encodeBlocks(book, changes, written); !encoded)
        return encoded.error();
    const Kept& kept = *m_kept;

    std::unique_ptr<StreamEncryptor> encryptor;
    if (!m_options.password.isEmpty())
        encryptor = std::make_unique<StreamEncryptor>(m_options.password, m_options.random ? m_options.random : systemRandom());

    std::uint32_t sstTotal = 0;
    std::size_t blockBytes = 0;
    for (const auto& keptSheet : kept.sheets)
        for (const EncodedBlock& block : keptSheet.blocks) {
            // The SST total counts every LABELSST record, repeats included.
            sstTotal += block.texts;
            blockBytes += block.bytes.size();
        }
    std::size_t textBytes = 0;
    for (const QString& text : kept.strings.list())
        textBytes += static_cast<std::size_t>(text.size()) * 2 + 3;

    const Tables tables = buildTables(book);
    std::vector<std::uint8_t>& out = written.own();
    out.reserve((1 << 16) + book.sheets.size() * 4096 + textBytes + textBytes / 8000 * 5);
    RecordWriter rw(out);
    ByteWriter& w = rw.bytes();
    const WriteOptions& options = m_options;

    rw.begin(rt::Bof);
    w.u16(rt::kBiff8);
    w.u16(rt::kBofGlobals);
    w.u16(0x0DBB);
    w.u16(0x07CC);
    w.u32(0x000000C1);
    w.u32(0x00000806);
    rw.end();
    // FILEPASS must follow the BOF; the encryption itself happens when the stream is turned into
    // bytes.
    if (encryptor) {
        rw.begin(rt::FilePass);
        w.bytes(encryptor->filePassData());
        rw.end();
    }
    rw.record(rt::InterfaceHdr, {0x04B0});
    rw.record(rt::Mms, {0});
    rw.begin(rt::InterfaceEnd);
    rw.end();
    rw.begin(rt::WriteAccess);
    // The author is cut to 50 characters, at most 103 data bytes even uncompressed, and spaces
    // then pad the data to 112 bytes.
    rw.string(options.author.left(50), false);
    while (rw.currentDataSize() < 112)
        w.u8(0x20);
    rw.end();
    rw.record(rt::CodePage, {0x04B0});
    rw.record(rt::Dsf, {0});
    rw.begin(rt::TabId);
    // Sheet ids 1 to n, in sheet order.
    for (std::size_t i = 0; i < book.sheets.size(); ++i)
        w.u16(static_cast<std::uint16_t>(i + 1));
    rw.end();
    rw.record(rt::FnGroupCount, {14});
    rw.record(rt::WindowProtect, {0});
    rw.record(rt::Protect, {0});
    rw.record(rt::Password, {0});
    rw.record(rt::Prot4Rev, {0});
    rw.record(rt::Prot4RevPass, {0});
    // An out-of-range active sheet is clamped: 7 with three sheets gives 2.
    const auto active = static_cast<std::uint16_t>(std::clamp<int>(book.activeSheet, 0, static_cast<int>(book.sheets.size()) - 1));
    rw.record(rt::Window1, {0, 0, 0x4000, 0x2000, 0x0038, active, 0, 1, 600});
    rw.record(rt::Backup, {0});
    rw.record(rt::HideObj, {0});
    rw.record(rt::DateMode, {book.dateSystem == DateSystem::Date1904 ? std::uint16_t(1) : std::uint16_t(0)});
    rw.record(rt::Precision, {1});
    rw.record(rt::RefreshAll, {0});
    rw.record(rt::BookBool, {0});

    // Excel wants at least five FONT records: four copies of the default, then the rest.
    for (int i = 0; i < 4; ++i)
        writeFont(rw, tables.fonts.front());
    for (std::size_t i = 1; i < tables.fonts.size(); ++i)
        writeFont(rw, tables.fonts[i]);
    // With only the default font, the loop above writes nothing, so a fifth copy is added here.
    if (tables.fonts.size() == 1)
        writeFont(rw, tables.fonts.front());
    for (const auto& [id, format] : tables.customFormats) {
        rw.begin(rt::Format);
        w.u16(id);
        rw.string(format.left(255), false);
        rw.end();
    }
    // Style XFs 0-14 come first, then the cell XF of style i at 15 + i, matching kStyleXfCount.
    for (int i = 0; i < kStyleXfCount; ++i)
        writeStyleXf(rw, i != 0);
    for (std::size_t i = 0; i < book.styles.size(); ++i)
        writeCellXf(rw, book.styles[i], tables.styleFont[i], tables.styleFormat[i]);
    rw.record(rt::Style, {0x8000, 0xFF00});
    rw.record(rt::UsesElfs, {0});

    std::vector<std::size_t> boundSheetAt;
    for (const Sheet& sheet : book.sheets) {
        // Offsets of the BOUNDSHEET records; each one's first data word is patched once the
        // position of its sheet is known.
        boundSheetAt.push_back(out.size());
        rw.begin(rt::BoundSheet);
        w.u32(0);
        w.u8(static_cast<std::uint8_t>(sheet.visibility));
        w.u8(0);
        rw.string(sheet.name, true);
        rw.end();
    }
    rw.record(rt::Country, {39, 39});

    const bool anyNames = std::any_of(book.sheets.begin(), book.sheets.end(), [](const Sheet& s) {
        return !s.pageSetup.printArea.empty() || s.pageSetup.titleRows || s.pageSetup.titleColumns;
    });
    if (anyNames) {
        // SUPBOOK for this workbook's own sheets, then one EXTERNSHEET entry per sheet with sheet
        // i as both first and last, so a name on sheet i refers to entry i.
        rw.record(rt::SupBook, {static_cast<std::uint16_t>(book.sheets.size()), 0x0401});
        rw.begin(rt::ExternSheet);
        w.u16(static_cast<std::uint16_t>(book.sheets.size()));
        for (std::size_t i = 0; i < book.sheets.size(); ++i) {
            w.u16(0);
            w.u16(static_cast<std::uint16_t>(i));
            w.u16(static_cast<std::uint16_t>(i));
        }
        rw.end();
        for (std::size_t i = 0; i < book.sheets.size(); ++i) {
            const PageSetup& page = book.sheets[i].pageSetup;
            const auto ixti = static_cast<std::uint16_t>(i);
            if (!page.printArea.empty())
                writeBuiltInName(rw, 0x06, i, areaListFormula(ixti, page.printArea));
            std::vector<CellRange> titles;
            // Title columns cover every row and title rows every column, with the columns listed
            // first.
            if (page.titleColumns)
                titles.push_back(CellRange{0, 0xFFFF, page.titleColumns->first, page.titleColumns->last});
            if (page.titleRows)
                titles.push_back(CellRange{page.titleRows->first, page.titleRows->last, 0, 0xFF});
            if (!titles.empty())
                writeBuiltInName(rw, 0x07, i, areaListFormula(ixti, titles));
        }
    }

    // The SST follows the names; EXTSST lists each bucket as a stream offset, an in-record offset
    // and a reserved word.
    const SstResult sst = writeSst(out, kept.strings.list(), sstTotal);
    rw.begin(rt::ExtSst);
    w.u16(sst.perBucket);
    for (const auto& [offset, inRecord] : sst.buckets) {
        w.u32(offset);
        w.u16(inRecord);
        w.u16(0);
    }
    rw.end();
    rw.begin(rt::Eof);
    rw.end();

    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        // A sheet's stream position, which counts the referenced blocks before it, is known only
        // now.
        w.patchU32(boundSheetAt[i] + 4, static_cast<std::uint32_t>(written.position()));
        SheetWriter(written, book.sheets[i], static_cast<int>(i) == active).write(kept.sheets[i].blocks, written.reusedBlocks[i], written.reusedRanges);
    }
    // The size is known only once every sheet is laid out, so the 2 GiB limit is checked here.
    if (written.size() > 0x7FFFFFFF)
        return Error::make(ErrorCode::TooLarge, "workbook stream larger than 2 GiB");
    // Zeros padded after the last EOF bring a small stream up to 4096 bytes.
    if (written.size() < kMinStreamSize)
        out.resize(out.size() + (kMinStreamSize - written.size()), 0);
    // The encryptor travels with the stream and runs when bytes() or writeFile() is called.
    written.encryptWith(std::move(encryptor));
    return written;
}

Result<std::vector<std::uint8_t>> writeWorkbookStream(const Workbook& book, const WriteOptions& options)
{
    // Uses a one-off writer; the stream becomes bytes while the writer, whose blocks it
    // references, is still alive.
    WorkbookWriter writer(options);
    auto planned = writer.write(book);
    if (!planned)
        return planned.error();
    return planned->bytes();
}

Result<std::vector<std::uint8_t>> writeWorkbook(const Workbook& book, const WriteOptions& options)
{
    // Same as writeWorkbookStream, but wrapped in the compound-file frame.
    WorkbookWriter writer(options);
    auto planned = writer.write(book);
    if (!planned)
        return planned.error();
    return planned->fileBytes();
}

} // namespace quadrilo::xls
