#pragma once

// Reads a BIFF8 workbook (Excel 97-2003 .xls), decrypting it when needed.

#include "xls/Encryption.h"
#include "xls/Error.h"
#include "xls/Workbook.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quadrilo::xls {

// What the stored rows and cells of one workbook may take: a register of
// 2 x 32,766 records and its address book take a tenth of it.
inline constexpr std::size_t kMaxSlotBytes = std::size_t(256) << 20;

// A worksheet as soon as its records are read; book holds what was read
// before it (the styles among them).
using SheetReadCallback = std::function<void(std::size_t index, Sheet& sheet, const Workbook& book)>;

struct ReadOptions {
    QString password;                 // tried first on an encrypted file
    bool requireEncryption = false;   // an unencrypted file is then NotEncrypted
    // Called with each worksheet (its index in Workbook::sheets) as soon as
    // its records are read, before the next one's. It may take or drop the
    // sheet's rows: a reader that only checks the cells then holds one sheet's
    // cells at a time.
    SheetReadCallback sheetRead;
    // Whole records of the Workbook stream, sorted, that are neither
    // decrypted nor read: row blocks a writer copied from a file it checked.
    std::span<const StreamRange> skipped;
    // Hands over the row blocks as they are stored (ReadResult::rowBlocks).
    bool keepRowBlocks = false;
    // Decodes a shared string only when a cell takes it: for a reader that
    // looks at few cells (the check of a save), not with keepRowBlocks.
    bool sharedStringsOnDemand = false;
    // With a file of our own that is large enough to be worth it
    // (readWorkbookFile only): the worksheets this refuses are read on other
    // threads after the read returns (ReadResult::later).
    std::function<bool(const QString& sheetName)> readAtOnce;
};

// The row blocks of a file whose styles are in the order our writer stores
// them, with its shared strings: a writer that keeps them (WorkbookWriter::keep)
// writes the blocks as they are, and they mean what they meant here.
struct StoredRowBlocks {
    std::vector<QString> sharedStrings;                          // in the file's order
    std::vector<std::vector<std::vector<std::uint8_t>>> blocks;  // by sheet, by block; empty = not kept
    std::vector<std::uint32_t> textUses;                         // by shared string: LABELSST records of the blocks
};

// The worksheets still being read when the read returned. Until finish(),
// the workbook holds them by name only, and their row blocks are not handed
// over; the destructor waits for the threads.
class SheetsReadLater {
public:
    struct Work;
    explicit SheetsReadLater(std::unique_ptr<Work> work);
    ~SheetsReadLater();
    SheetsReadLater(const SheetsReadLater&) = delete;
    SheetsReadLater& operator=(const SheetsReadLater&) = delete;

    // Whether the sheet at this index of Workbook::sheets is one of them.
    bool covers(std::size_t sheetIndex) const;
    // Waits for them and puts them into the workbook the read gave: it then
    // holds what a read of everything at once would have given, and so do
    // the row blocks, when they were asked for.
    Result<std::optional<StoredRowBlocks>> finish(Workbook& workbook);

private:
    std::unique_ptr<Work> m_work;
};

struct ReadResult {
    Workbook workbook;
    EncryptionScheme encryption = EncryptionScheme::None;
    bool defaultPasswordUsed = false;  // opened with Excel's built-in password
    std::optional<StoredRowBlocks> rowBlocks;   // asked for, and the file allows it; empty while `later` reads
    std::unique_ptr<SheetsReadLater> later;     // with ReadOptions::readAtOnce
};

// Never throws and never crashes on bad input: every damaged, truncated or
// foreign file ends in an Error whose code tells what is wrong.
Result<ReadResult> readWorkbook(std::span<const std::uint8_t> fileBytes, const ReadOptions& options = {});
Result<ReadResult> readWorkbookFile(const QString& path, const ReadOptions& options = {});
// A Workbook stream alone, read without a copy: it is decrypted where it
// lies, but for the skipped ranges, which are not touched.
Result<ReadResult> readWorkbookStream(std::span<std::uint8_t> stream, const ReadOptions& options = {});

} // namespace quadrilo::xls
