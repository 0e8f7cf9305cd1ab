// The bytes the writer produces: record layout, offsets and limits.

#include "xls/ByteReader.h"
#include "xls/CompoundFile.h"
#include "xls/Reader.h"
#include "xls/RecordTypes.h"
#include "xls/Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace quadrilo;

namespace {

// One record as records() finds it: its type, the stream offset of its 4-byte header (the value
// that offset fields elsewhere point to), and its body.
struct Rec {
    std::uint16_t type;
    std::size_t offset;
    std::vector<std::uint8_t> data;
};

// Each record is a 16-bit type and a 16-bit body size followed by that many bytes; splitting stops
// when fewer than 4 bytes remain or at a zero type with a zero size.
std::vector<Rec> records(const std::vector<std::uint8_t>& stream)
{
    std::vector<Rec> out;
    xls::ByteReader in(stream);
    while (in.remaining() >= 4) {
        const std::size_t at = in.position();
        const std::uint16_t type = in.u16();
        const std::uint16_t size = in.u16();
        if (type == 0 && size == 0)
            break;   // padding
        auto data = in.bytes(size);
        out.push_back({type, at, {data.begin(), data.end()}});
    }
    return out;
}

// Each of the rows holds one Number cell in column 0 equal to its row index, so oneSheet(3) holds
// 0, 1, 2.
xls::Workbook oneSheet(int rows)
{
    xls::Workbook book;
    book.sheets.emplace_back();
    book.sheets[0].name = QStringLiteral("Entrata");
    for (int r = 0; r < rows; ++r) {
        book.sheets[0].rows.emplace_back();
        xls::Cell c;
        c.kind = xls::CellKind::Number;
        c.number = r;
        book.sheets[0].rows.back().cells.push_back(c);
    }
    return book;
}

} // namespace

TEST(Writer, GlobalsStartWithBofAndStreamIsPadded)
{
    auto stream = xls::writeWorkbookStream(oneSheet(1), {});
    ASSERT_TRUE(stream);
    EXPECT_GE(stream->size(), 4096u) << "small streams stay out of the mini stream";
    const auto recs = records(*stream);
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].type, xls::rt::Bof);
    EXPECT_EQ(recs[0].data, (std::vector<std::uint8_t>{0x00, 0x06, 0x05, 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0xC1, 0, 0, 0, 0x06, 0x08, 0, 0}));
    // 8224 bytes is the largest record body BIFF8 allows; longer data has to be split across
    // records.
    for (const auto& r : recs)
        EXPECT_LE(r.data.size(), 8224u);
    const auto fonts = std::count_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == xls::rt::Font; });
    const auto styleXfs = std::count_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == xls::rt::Xf; });
    EXPECT_GE(fonts, 5) << "Excel wants five fonts at least";
    EXPECT_GE(styleXfs, 16) << "15 style XFs and the default cell XF";
}

// The random source fills with 0x5A, so the key material is fixed; the same 500-row sheet is
// written with and without a password.
TEST(Writer, FilePassFollowsBofAndKeepsSizes)
{
    xls::WriteOptions options;
    options.password = QStringLiteral("Mora4715");
    options.random = [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 0x5A); };
    auto plain = xls::writeWorkbookStream(oneSheet(500), {});
    auto encrypted = xls::writeWorkbookStream(oneSheet(500), options);
    ASSERT_TRUE(plain && encrypted);
    const auto recs = records(*encrypted);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs[1].type, xls::rt::FilePass);
    EXPECT_EQ(recs[1].data.size(), 200u);
    EXPECT_EQ(recs[1].data[0], 0x01);
    EXPECT_EQ(recs[1].data[2], 0x04) << "RC4 CryptoAPI, version 4.2";
    // The stream grows by exactly one record, a 4-byte header plus a 200-byte body. Every other
    // record therefore keeps its size under encryption, so the offsets stored in the stream still
    // hold.
    EXPECT_EQ(encrypted->size(), plain->size() + 204);
}

TEST(Writer, BoundSheetOffsetsIndexAndDbCellPointAtTheirRecords)
{
    auto stream = xls::writeWorkbookStream(oneSheet(70), {});
    ASSERT_TRUE(stream);
    const auto recs = records(*stream);
    // A missing offset reads back as type 0 through operator[], so an offset that points at no
    // record fails the comparison.
    std::map<std::size_t, std::uint16_t> typeAt;
    for (const auto& r : recs)
        typeAt[r.offset] = r.type;
    std::size_t dbCells = 0;
    for (const auto& r : recs) {
        xls::ByteReader in(r.data);
        if (r.type == xls::rt::BoundSheet) {
            // The first 32-bit field of a BoundSheet is the offset of its sheet's BOF.
            EXPECT_EQ(typeAt[in.u32()], xls::rt::Bof);
        } else if (r.type == xls::rt::Index) {
            // After 4 bytes that are skipped come the first row (0), the row past the last (70),
            // the offset of DefColWidth, and one DbCell offset per row block.
            in.skip(4);
            EXPECT_EQ(in.u32(), 0u);
            EXPECT_EQ(in.u32(), 70u);
            EXPECT_EQ(typeAt[in.u32()], xls::rt::DefColWidth);
            int blocks = 0;
            while (!in.atEnd()) {
                EXPECT_EQ(typeAt[in.u32()], xls::rt::DbCell);
                ++blocks;
            }
            // 70 rows make blocks of 32, 32 and 6.
            EXPECT_EQ(blocks, 3) << "70 rows make three blocks of 32";
        } else if (r.type == xls::rt::DbCell) {
            ++dbCells;
            // A DbCell's first field is the distance back from its own offset to the first Row
            // record of its block.
            EXPECT_EQ(typeAt[r.offset - in.u32()], xls::rt::Row);
        }
    }
    EXPECT_EQ(dbCells, 3u);
}

// A writer that keeps its blocks copies the unchanged ones to new offsets:
// the stream must be the one a fresh writer makes of the same workbook.
TEST(Writer, KeptBlocksMakeTheSameStreamAsAFreshWrite)
{
    // The WorkbookWriter keeps what it wrote, so the next write can copy blocks that did not
    // change; the first write has nothing to reuse.
    xls::Workbook book = oneSheet(200);
    xls::WorkbookWriter writer;
    auto first = writer.write(book);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->reusedRanges.empty());

    // Row 100 gets two more cells: its block grows, every later block moves.
    book.sheets[0].rows[100].cells.resize(3, book.sheets[0].rows[100].cells[0]);
    // One RowChanges per sheet; markRow(100) flags the row whose cells changed. The 200 rows make
    // 7 blocks (six of 32 and one of 8), and row 100 falls in the fourth block (rows 96 to 127).
    std::vector<xls::RowChanges> changes(1);
    changes[0].markRow(100);
    auto second = writer.write(book, changes);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reusedBlocks[0].count(), 6u) << "7 blocks of 32 rows, one written anew";
    EXPECT_EQ(second->reusedRanges.size(), 2u) << "the blocks before and after the changed one";
    auto fresh = xls::writeWorkbookStream(book, {});
    ASSERT_TRUE(fresh);
    auto keptBytes = second->bytes();
    ASSERT_TRUE(keptBytes);
    EXPECT_EQ(*keptBytes, *fresh);
}

// A removed row moves the rows below it up: their records are moved, not
// encoded again, and the stream is still the one a fresh writer makes,
// whatever else changed before or after the removal.
TEST(Writer, RemovedRowsMoveTheRowsBelowAsAFreshWriteWould)
{
    // 300 rows make 10 blocks (nine of 32 and one of 12); the texts and the custom heights on
    // every fifth row give the row and cell records different sizes.
    xls::Workbook book = oneSheet(300);
    auto& rows = book.sheets[0].rows;
    for (int r = 0; r < 300; ++r) {
        xls::Cell text;
        book.sheets[0].putText(text, QStringLiteral("Testo %1").arg(r % 7));
        rows[r].cells.push_back(text);
        if (r % 5 == 0) {
            rows[r].heightTwips = 400;
            rows[r].customHeight = true;
        }
    }
    xls::WorkbookWriter writer;
    ASSERT_TRUE(writer.write(book));
    // Writes again with the given changes, checks how many of the first sheet's blocks were
    // reused, and requires the kept-block bytes to equal a fresh write.
    const auto sameAsFresh = [&](std::vector<xls::RowChanges> changes, std::size_t reused, const char* what) {
        auto again = writer.write(book, changes);
        ASSERT_TRUE(again) << what;
        EXPECT_EQ(again->reusedBlocks[0].count(), reused) << what;
        auto fresh = xls::writeWorkbookStream(book, {});
        ASSERT_TRUE(fresh);
        auto keptBytes = again->bytes();
        ASSERT_TRUE(keptBytes) << what;
        EXPECT_TRUE(*keptBytes == *fresh) << what;
    };
    // The model and the RowChanges are updated together: the row is erased and its removal is
    // recorded at the same index.
    const auto remove = [&](int row, xls::RowChanges& changes) {
        rows.erase(rows.begin() + row);
        changes.removeRow(row);
    };
    const auto setNumber = [&](int row, double value, xls::RowChanges& changes) {
        rows[row].cells[0].number = value;
        changes.markRow(row);
    };

    std::vector<xls::RowChanges> changes(1);
    remove(100, changes[0]);
    sameAsFresh(changes, 9, "10 blocks: the removed row's written anew, six moved");

    // Each step starts from empty changes, while the writer keeps what it wrote last time, so
    // every step is measured against the previous write.
    changes.assign(1, {});
    // The row 200 flagged here is row 199 once row 40 is removed; with rows 10 and 40 also
    // involved, four of the ten blocks are written anew.
    setNumber(200, -1, changes[0]);
    remove(40, changes[0]);
    setNumber(10, -2, changes[0]);
    sameAsFresh(changes, 6, "the change at row 200 now spans blocks 5 and 6");

    changes.assign(1, {});
    remove(70, changes[0]);
    remove(150, changes[0]);
    sameAsFresh(changes, 3, "a second removal writes every block from it");

    changes.assign(1, {});
    remove(static_cast<int>(rows.size()) - 1, changes[0]);
    sameAsFresh(changes, 9, "the last row");
    changes.assign(1, {});
    // Nothing is erased from the model, so the removal past the end must leave all 10 blocks
    // reused.
    changes[0].removeRow(5000);
    sameAsFresh(changes, 10, "a row past the end: nothing moves");
}

// On a sheet of many blocks the moved ones are built on two threads: the
// stream is still the one a fresh writer makes.
TEST(Writer, ManyBlocksMovedUpMakeTheStreamOfAFreshWrite)
{
    // 6000 rows make 188 blocks (187 of 32 and one of 16); every third row also gets a text.
    xls::Workbook book = oneSheet(6000);
    auto& rows = book.sheets[0].rows;
    for (int r = 0; r < 6000; r += 3) {
        xls::Cell text;
        book.sheets[0].putText(text, QStringLiteral("Mittente %1").arg(r % 11));
        rows[r].cells.push_back(text);
    }
    xls::WorkbookWriter writer;
    ASSERT_TRUE(writer.write(book));
    std::vector<xls::RowChanges> changes(1);
    rows.erase(rows.begin() + 40);
    changes[0].removeRow(40);
    auto moved = writer.write(book, changes);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->reusedBlocks[0].count(), 187u) << "188 blocks, the removed row's written anew";
    auto movedBytes = moved->bytes();
    auto fresh = xls::writeWorkbookStream(book, {});
    ASSERT_TRUE(movedBytes && fresh);
    EXPECT_TRUE(*movedBytes == *fresh);
}

// A record length damaged in the middle of a sheet throws the records out of
// step, and they may end the sheet early by chance, as an EOF does here: the
// sheet's INDEX then lists row blocks that were not met, and the file is
// refused instead of read without its later rows.
TEST(Writer, ASheetEndedEarlyByADamagedRecordIsRefused)
{
    auto stream = xls::writeWorkbookStream(oneSheet(6000), {});
    ASSERT_TRUE(stream);
    ASSERT_TRUE(xls::readWorkbookStream(*stream));
    const std::uint8_t cellOfRow3000[] = {0x7E, 0x02, 0x0A, 0x00, 0xB8, 0x0B};   // RK, row 3000
    // Only the first match is changed; the assertion before the change makes sure the pattern
    // exists.
    const auto at = std::search(stream->begin(), stream->end(), std::begin(cellOfRow3000), std::end(cellOfRow3000));
    ASSERT_NE(at, stream->end());
    at[0] = 0x0A;   // now an EOF
    at[1] = 0x00;
    auto read = xls::readWorkbookStream(*stream);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, xls::ErrorCode::Corrupt);
}

// Past 109 sectors of allocation table (7 MiB) the compound file needs
// DIFAT sectors.
TEST(Writer, LargeStreamsAreFramedWithTheirWholeAllocationTable)
{
    // The 9 MiB stream is past the size at which the header's own allocation table list runs out.
    // Its bytes vary along the stream, so a sector placed out of order would change the result.
    std::vector<std::uint8_t> stream(9 << 20);
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    // The frame is a header to put before the stream and a trailer to put after it, computed from
    // the stream's size alone.
    auto frame = xls::compoundFileFrame(stream.size());
    ASSERT_TRUE(frame);
    std::vector<std::uint8_t> file = frame->header;
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), frame->trailer.begin(), frame->trailer.end());
    auto read = xls::readCompoundFile(file);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->workbookStream == stream);
}

// Our own files are read where their stream lies; a chain that skips a
// sector is left to libgsf.
TEST(Writer, OwnFilesAreReadWhereTheirStreamLies)
{
    auto file = xls::writeWorkbook(oneSheet(300), {});
    ASSERT_TRUE(file);
    auto inPlace = xls::soleWorkbookStreamInPlace(*file);
    ASSERT_TRUE(inPlace);
    // The stream must be a view into the file itself, right after the 512-byte compound file
    // header.
    EXPECT_EQ(inPlace->data(), file->data() + 512);
    auto container = xls::readCompoundFile(*file);
    ASSERT_TRUE(container);
    EXPECT_TRUE(std::equal(inPlace->begin(), inPlace->end(), container->workbookStream.begin(), container->workbookStream.end()));

    std::vector<std::uint8_t> skipping = *file;
    // Bytes 76 to 78 of the header are read as the low part of the first allocation table sector's
    // number; sector n starts at 512*(n+1). Setting sector 0's entry to 2 makes the chain skip
    // sector 1, which the in-place reader must refuse.
    const std::size_t fat = 512 * (1 + std::size_t(skipping[76] | skipping[77] << 8 | skipping[78] << 16));
    skipping[fat] = 2;
    EXPECT_FALSE(xls::soleWorkbookStreamInPlace(skipping));

    // Cut short or with any byte of its frame changed, a file is either
    // refused or found with its stream inside it.
    for (std::size_t size = 0; size < file->size(); size += 509) {
        std::vector<std::uint8_t> cut(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(xls::soleWorkbookStreamInPlace(cut)) << "cut at " << size;
    }
    const std::size_t trailer = 512 + inPlace->size();
    // Every byte of the header is flipped, then the loop jumps from 512 past the stream to the
    // trailer. Stream bytes are left alone, as they are content rather than frame. Any stream
    // found must lie inside the changed buffer.
    for (std::size_t at = 0; at < file->size(); at = at + 1 == 512 ? trailer : at + 1) {
        std::vector<std::uint8_t> changed = *file;
        changed[at] ^= 0xA5;
        if (auto stream = xls::soleWorkbookStreamInPlace(changed)) {
            EXPECT_TRUE(stream->data() >= changed.data() && stream->data() + stream->size() <= changed.data() + changed.size()) << at;
        }
    }
}

// A file is written in chunks of whole records, each encrypted at its place:
// a shared-string table and a sheet larger than a chunk come out as the
// stream encrypted whole, and read back.
TEST(Writer, AFileWrittenInChunksIsTheStreamEncryptedWhole)
{
    // 30000 rows, each with a number and a text of varied characters, make a shared-string table
    // and a sheet larger than one chunk.
    xls::Workbook book = oneSheet(30000);
    for (int r = 0; r < 30000; ++r) {
        xls::Cell text;
        book.sheets[0].putText(text, QStringLiteral("Oggetto n. %1 — città d’arrivo").arg(r));
        book.sheets[0].rows[r].cells.push_back(text);
    }
    const auto fixed = [](std::span<std::uint8_t> bytes) { std::fill(bytes.begin(), bytes.end(), std::uint8_t(7)); };
    // The password comes first and the random source, which always writes 7, second.
    const xls::WriteOptions options{QStringLiteral("segreta"), fixed};
    xls::WorkbookWriter writer(options);
    auto planned = writer.write(book);
    ASSERT_TRUE(planned);
    ASSERT_GT(planned->size(), std::size_t(2) << 20);
    std::vector<std::uint8_t> file;
    std::size_t pieces = 0;
    // The callback receives each piece in order and appends it; returning true lets writing go on.
    ASSERT_TRUE(planned->writeFile([&](std::span<const std::uint8_t> piece) {
        file.insert(file.end(), piece.begin(), piece.end());
        ++pieces;
        return true;
    }));
    EXPECT_GT(pieces, 4u);
    auto whole = planned->bytes();
    ASSERT_TRUE(whole);
    // The pieces after the 512-byte header must equal the encrypted stream that bytes() builds
    // whole.
    EXPECT_TRUE(std::equal(whole->begin(), whole->end(), file.begin() + 512));
    xls::ReadOptions withPassword;
    withPassword.password = QStringLiteral("segreta");
    auto read = xls::readWorkbook(file, withPassword);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->workbook.sheets[0].textOf(read->workbook.sheets[0].rows[29999].cells.back()),
              QStringLiteral("Oggetto n. 29999 — città d’arrivo"));

    // A callback that returns false makes writeFile fail.
    EXPECT_FALSE(planned->writeFile([](std::span<const std::uint8_t>) { return false; }));
}

TEST(Writer, RefusesWhatTheFormatCannotHold)
{
    xls::Workbook none;
    // A workbook without sheets cannot be written.
    EXPECT_EQ(xls::writeWorkbookStream(none, {}).error().code, xls::ErrorCode::InvalidContent);
    // Refused sheet names: empty, with '/', with brackets, quoted at both ends, and one of 38
    // characters, more than the 31 allowed.
    for (const char* bad : {"", "a/b", "[x]", "'quoted'", "una stringa di oltre trentun caratteri"}) {
        xls::Workbook book = oneSheet(1);
        book.sheets[0].name = QString::fromLatin1(bad);
        EXPECT_EQ(xls::writeWorkbookStream(book, {}).error().code, xls::ErrorCode::InvalidContent) << bad;
    }
    // Names that differ only in letter case are refused as duplicates.
    xls::Workbook twins = oneSheet(1);
    twins.sheets.push_back(twins.sheets[0]);
    twins.sheets[1].name = QStringLiteral("ENTRATA");
    EXPECT_EQ(xls::writeWorkbookStream(twins, {}).error().code, xls::ErrorCode::InvalidContent);

    xls::Workbook longText = oneSheet(1);
    // One character more than 32767 is refused as TooLarge rather than InvalidContent.
    longText.sheets[0].putText(longText.sheets[0].rows[0].cells[0], QString(32768, QLatin1Char('a')));
    EXPECT_EQ(xls::writeWorkbookStream(longText, {}).error().code, xls::ErrorCode::TooLarge);

    xls::Workbook badStyle = oneSheet(1);
    // The cell refers to a style index that was never interned, and that is refused.
    badStyle.sheets[0].rows[0].cells[0].style = 9;
    EXPECT_EQ(xls::writeWorkbookStream(badStyle, {}).error().code, xls::ErrorCode::InvalidContent);
}
