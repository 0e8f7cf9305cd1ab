#pragma once

// Writes a complete BIFF8 workbook that Excel and LibreOffice open, encrypted
// with RC4 CryptoAPI when a password is given.

#include "xls/Encryption.h"
#include "xls/Error.h"
#include "xls/Reader.h"
#include "xls/Workbook.h"

#include <QString>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace quadrilo::xls {

struct WriteOptions {
    QString password;           // empty = not encrypted
    RandomSource random;        // salt and verifier; systemRandom() when empty
    QString author = QStringLiteral("Quadrilo");   // WRITEACCESS user name
};

// The row blocks of one sheet that changed since it was last written, and
// the row removed, if one was: the rows below it moved up unchanged, and the
// writer moves their records instead of encoding them again.
class RowChanges {
public:
    void markRow(int row) { markRows(row, row); }
    void markRows(int firstRow, int lastRow);   // 0-based, inclusive; clamped to the sheet
    void markAll() { m_blocks.set(); }
    // The rows below `row` moved up one. Marks made before are moved with
    // their rows; a second removal marks every row from it on.
    void removeRow(int row);
    void clear()
    {
        m_blocks.reset();
        m_removedRow = -1;
    }
    bool changed(int block) const { return block < 0 || block >= kRowBlocks || m_blocks.test(static_cast<std::size_t>(block)); }
    int removedRow() const { return m_removedRow; }   // -1 = none

private:
    std::bitset<kRowBlocks> m_blocks;
    int m_removedRow = -1;
};

// A Workbook stream as the writer laid it out: its own records and, between
// them, the row blocks it keeps, referenced where they lie. Nothing is copied
// or encrypted until the stream is stored; it is valid until its writer
// writes again.
class PlannedStream {
public:
    PlannedStream();
    ~PlannedStream();
    PlannedStream(PlannedStream&&) noexcept;
    PlannedStream& operator=(PlannedStream&&) noexcept;

    std::size_t size() const { return m_own.size() + m_referenced; }
    // The whole .xls file handed to `sink` a piece at a time (about 1 MiB),
    // the stream encrypted on the way: the compound file's header, the
    // stream, then the rest of the compound file. Io when the sink refuses.
    Status writeFile(const std::function<bool(std::span<const std::uint8_t>)>& sink) const;
    // The stream in one buffer (encrypted when a password was given), and
    // the whole file in one buffer.
    Result<std::vector<std::uint8_t>> bytes() const;
    Result<std::vector<std::uint8_t>> fileBytes() const;

    // The row blocks copied as they were from the previous write: where
    // their records lie in the stream, and by sheet which blocks they are.
    std::vector<StreamRange> reusedRanges;
    std::vector<std::bitset<kRowBlocks>> reusedBlocks;

    // For the writer: its own bytes, where the stream stands, and a kept
    // block placed at the end.
    std::vector<std::uint8_t>& own() { return m_own; }
    std::size_t position() const { return size(); }
    void reference(std::span<const std::uint8_t> bytes);
    void encryptWith(std::unique_ptr<StreamEncryptor> encryptor);

private:
    template <typename Visit>
    void forEachPiece(Visit visit) const;

    struct Reference {
        std::size_t at;   // in m_own: the bytes come before m_own[at]
        std::span<const std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> m_own;
    std::vector<Reference> m_references;
    std::size_t m_referenced = 0;
    std::unique_ptr<StreamEncryptor> m_encryptor;
};

// Writes a workbook again and again, keeping between writes the encoded row
// blocks and the shared strings: a write encodes only the rows that changed
// and copies the others. Strings no cell uses any more are written empty
// (their places stay, for the kept blocks' indexes); once the table has grown
// by an eighth (at least 1,024 strings), everything is encoded anew, as on
// the first write.
class WorkbookWriter {
public:
    explicit WorkbookWriter(WriteOptions options = {});
    ~WorkbookWriter();
    WorkbookWriter(WorkbookWriter&&) noexcept;
    WorkbookWriter& operator=(WorkbookWriter&&) noexcept;

    // `changes` by sheet: what changed since the previous write. Empty (or of
    // another number of sheets) when anything else may have changed: then
    // everything is encoded.
    Result<PlannedStream> write(const Workbook& workbook, std::span<const RowChanges> changes = {});
    // Takes the row blocks of the file the workbook was just read from, as
    // they are, instead of encoding them on the first write.
    void keep(const Workbook& workbook, StoredRowBlocks stored);
private:
    Status encodeBlocks(const Workbook& workbook, std::span<const RowChanges> changes, PlannedStream& planned);

    struct Kept;
    WriteOptions m_options;
    std::unique_ptr<Kept> m_kept;
};

// The Workbook stream alone (encrypted when a password is given).
Result<std::vector<std::uint8_t>> writeWorkbookStream(const Workbook& workbook, const WriteOptions& options);

// The whole .xls file: a compound file holding the Workbook stream.
Result<std::vector<std::uint8_t>> writeWorkbook(const Workbook& workbook, const WriteOptions& options);

// InvalidContent when the model cannot be stored (bad sheet name, no sheet),
// TooLarge beyond the format's limits.
Status validateForWriting(const Workbook& workbook);

} // namespace quadrilo::xls
