#pragma once

// The open Protocollo.xls for the whole run: opened with the fixed password,
// locked against other programs, saved atomically, closed at the end.

#include "store/FileLock.h"
#include "store/Workbook.h"
#include "xls/Encryption.h"
#include "xls/Error.h"
#include "xls/Writer.h"

#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace quadrilo::store {

struct SessionError {
    enum class Kind {
        InUse,        // another program holds the workbook
        Missing,      // no such file, or it cannot be read
        ReadOnly,     // the file may not be written: nothing was touched
        Unreadable,   // the file is no workbook we can read (see cause)
        LockFailed,   // the lock file cannot be written
        SaveFailed,   // the save did not complete; the previous file is intact
        BackupFailed, // the copy of the original could not be made; nothing saved
        Closed,       // the session was closed already
        Exists,       // a new workbook would replace an existing file
        NotAnArchive, // a workbook without the program's sheets (detail: the first missing)
        Altered,      // a copy whose bytes are not those its checksum was taken of (detail: the checksum file)
        Declined,     // the user did not confirm
    };
    Kind kind = Kind::Unreadable;
    QString path;
    xls::Error cause;   // for Unreadable and SaveFailed, when the format layer failed
    QString detail;     // what failed, in Italian, when no system error says it
    int systemError = 0;  // errno of a failed system call, 0 when none

    static SessionError make(Kind kind, const QString& path, QString detail = {})
    {
        SessionError error;
        error.kind = kind;
        error.path = path;
        error.detail = std::move(detail);
        return error;
    }
};

struct SaveOutcome {
    // Set on the first save of a workbook holding content that is not written
    // back (formulas, charts, ...): where the original file was kept.
    QString keptOriginal;
};

struct SessionOptions {
    QString password;                  // open and save password
    xls::RandomSource random;          // for the encryption salt; system random when empty
    bool takeOverStaleLock = false;    // a stale lock of another program of this machine (FileLock)
    // The sheets wanted at once: the others of a large workbook are read on
    // other threads while the caller goes on (Workbook::readLater).
    std::function<bool(const QString& sheetName)> readAtOnce;
};

class WorkbookSession {
public:
    ~WorkbookSession();
    WorkbookSession(const WorkbookSession&) = delete;
    WorkbookSession& operator=(const WorkbookSession&) = delete;

    // Whether another program holds the workbook now (a missing file is not in use).
    static bool isFileInUse(const QString& path);
    // Whether the file exists and can be read.
    static bool verifyFile(const QString& path);

    // Locks and reads the workbook. A workbook that cannot be read, or that
    // may not be written, is never written over: the lock is released and an
    // error returned. Links are followed: the real file is locked and saved.
    // Temporary files left by a save that was cut off are removed.
    static xls::Result<std::unique_ptr<WorkbookSession>, SessionError> open(const QString& path, const SessionOptions& options);

    Workbook& workbook() { return m_workbook; }
    const Workbook& workbook() const { return m_workbook; }
    const QString& path() const { return m_path; }
    // What the file held that is not written back.
    xls::DroppedContent droppedContent() const { return m_dropped; }

    // Writes the whole workbook to a temporary file beside it, syncs it, reads
    // it back and compares, then renames it over the workbook. On failure the
    // previous file is left as it was.
    xls::Result<SaveOutcome, SessionError> save();
    // Waits for the sheets still being read (SessionOptions::readAtOnce). A
    // failure is the open's: the session then never saves.
    xls::Result<xls::Done, SessionError> finishReading();
    // Releases the lock; the workbook is not saved.
    void close();
    bool isOpen() const { return m_lock.isHeld(); }

private:
    WorkbookSession(QString path, SessionOptions options, FileLock lock, Workbook workbook, xls::DroppedContent dropped);
    xls::Result<QString, SessionError> keepOriginal();
    void sheetsRead(Workbook::SheetsRead read);

    QString m_path;
    SessionOptions m_options;
    FileLock m_lock;
    Workbook m_workbook;
    xls::DroppedContent m_dropped;
    xls::WorkbookWriter m_writer;   // keeps the rows that did not change between saves
    bool m_originalKept = false;
    std::optional<SessionError> m_readFailure;   // of the sheets read later
    std::jthread m_replacedFileClosing;   // closes the file the last save replaced
};

// Writes a workbook atomically: a temporary file beside the target (links
// followed), synced, read back and checked against the digest of what was
// meant and cell for cell (value and style) against the model, then renamed
// over the target. Used by the session and by tools that write a new file.
xls::Result<xls::Done, SessionError> saveWorkbookFile(const xls::Workbook& workbook, const QString& path, const SessionOptions& options);

namespace detail {
// A digest (XXH3, 128 bits) of bytes handed over a piece at a time.
class FileDigest {
public:
    using Value = std::array<std::uint64_t, 2>;
    FileDigest();
    ~FileDigest();
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;
    void add(std::span<const std::uint8_t> bytes);
    Value value() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What a save meant the file to hold: the digest of all its bytes, the size
// of its Workbook stream (which follows the file's 512-byte header), and the
// ranges of the stream copied from a file checked before, with their blocks
// by sheet, which are not read again.
struct MeantFile {
    FileDigest::Value digest{};
    std::size_t streamSize = 0;
    std::span<const xls::StreamRange> reusedRanges;
    std::span<const std::bitset<xls::kRowBlocks>> reusedBlocks;
};

// The check of a written file, nullopt when it passes, otherwise what
// differs, in Italian: read once, it must hold exactly the bytes meant, and
// its stream, parsed but for the reused ranges, the workbook's values and
// styles.
std::optional<QString> checkWrittenFile(const xls::Workbook& workbook, const QString& path, const MeantFile& meant,
                                        const QString& password, xls::Error& cause);
} // namespace detail

} // namespace quadrilo::store
