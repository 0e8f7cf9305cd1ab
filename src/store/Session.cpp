#include "store/Session.h"

#include "store/SafeFiles.h"
#include "xls/CompoundFile.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <xxhash.h>

namespace quadrilo::store {
namespace {

// What the temporary file of a save is called after the workbook's name.
const QString kSavePrefix = QStringLiteral(".salvataggio-");

SessionError makeError(SessionError::Kind kind, const QString& path, QString detail = {}, xls::Error cause = {})
{
    SessionError e = SessionError::make(kind, path, std::move(detail));
    e.cause = std::move(cause);
    return e;
}

SessionError systemFailure(SessionError::Kind kind, const QString& path, int error)
{
    SessionError e = makeError(kind, path);
    e.systemError = error;
    return e;
}

// Whether two cells' styles are the same, the two workbooks numbering their
// styles each its own way; a pair found equal is remembered, so that the
// styles themselves are compared once.
class StyleMatch {
public:
    StyleMatch(const xls::Workbook& expected, const xls::Workbook& actual)
        : m_expected(expected), m_actual(actual), m_matched(expected.styles.size(), -1)
    {
    }
    bool same(const xls::Cell* a, const xls::Cell* b)
    {
        const std::size_t ia = a && a->style < m_expected.styles.size() ? a->style : 0;
        const std::size_t ib = b && b->style < m_actual.styles.size() ? b->style : 0;
        if (m_matched[ia] == static_cast<int>(ib))
            return true;
        if (!(m_expected.styles[ia] == m_actual.styles[ib]))
            return false;
        m_matched[ia] = static_cast<int>(ib);
        return true;
    }

private:
    const xls::Workbook& m_expected;
    const xls::Workbook& m_actual;
    std::vector<int> m_matched;
};

bool sameValue(const xls::Sheet& sheetA, const xls::Cell* a, const xls::Sheet& sheetB, const xls::Cell* b)
{
    const bool aEmpty = !a || a->isEmpty() || (a->kind == xls::CellKind::Text && sheetA.textOf(*a).isEmpty());
    const bool bEmpty = !b || b->isEmpty() || (b->kind == xls::CellKind::Text && sheetB.textOf(*b).isEmpty());
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    if (a->kind != b->kind)
        return false;
    switch (a->kind) {
    case xls::CellKind::Text: return sheetA.textOf(*a) == sheetB.textOf(*b);
    case xls::CellKind::Number: return a->number == b->number || (a->number != a->number && b->number != b->number);
    default: return a->code == b->code;
    }
}

// A sheet read back from the written file must hold exactly the name, the
// values and the styles (number formats among them) of the model's sheet;
// rows of the blocks in `reused` were copied from a file checked before and
// are not read back.
std::optional<QString> compareSheet(const xls::Workbook& expectedBook, const xls::Sheet& expected,
                                    const xls::Workbook& actualBook, const xls::Sheet& actual,
                                    const std::bitset<xls::kRowBlocks>* reused)
{
    if (expected.name != actual.name)
        return QStringLiteral("il nome del foglio %1 è diverso").arg(expected.name);
    StyleMatch styles(expectedBook, actualBook);
    const std::size_t rows = std::max(expected.rows.size(), actual.rows.size());
    for (std::size_t r = 0; r < rows; ++r) {
        if (reused && reused->test(r / xls::kRowsPerBlock))
            continue;
        const std::size_t ca = r < expected.rows.size() ? expected.rows[r].cells.size() : 0;
        const std::size_t cb = r < actual.rows.size() ? actual.rows[r].cells.size() : 0;
        for (std::size_t c = 0; c < std::max(ca, cb); ++c) {
            const xls::Cell* a = expected.cellAt(int(r), int(c));
            const xls::Cell* b = actual.cellAt(int(r), int(c));
            if (!sameValue(expected, a, actual, b) || !styles.same(a, b))
                return QStringLiteral("la cella del foglio %1, riga %2, colonna %3 è diversa").arg(expected.name).arg(r + 1).arg(c + 1);
        }
    }
    return std::nullopt;
}

// The file's header, before its Workbook stream.
constexpr std::size_t kFileHeader = 512;

// Copies what a piece of the file, read at `fileOffset`, holds of the stream,
// but for the skipped ranges.
void keepForCheck(std::span<const std::uint8_t> piece, std::size_t fileOffset, std::span<std::uint8_t> stream,
                  std::span<const xls::StreamRange> skipped)
{
    if (fileOffset + piece.size() <= kFileHeader)
        return;
    std::size_t at = std::max(fileOffset, kFileHeader) - kFileHeader;
    const std::size_t end = std::min(stream.size(), fileOffset + piece.size() - kFileHeader);
    auto skip = std::lower_bound(skipped.begin(), skipped.end(), at,
                                 [](const xls::StreamRange& r, std::size_t offset) { return r.end <= offset; });
    while (at < end) {
        if (skip != skipped.end() && skip->begin <= at) {
            at = skip->end;
            ++skip;
            continue;
        }
        const std::size_t stop = skip != skipped.end() ? std::min(end, skip->begin) : end;
        std::memcpy(stream.data() + at, piece.data() + (at + kFileHeader - fileOffset), stop - at);
        at = stop;
    }
}

// Parses the stream one sheet at a time, each dropped once compared: it must
// hold what the model holds. The stream is decrypted where it lies; the
// skipped ranges are not touched.
std::optional<QString> checkStreamCells(const xls::Workbook& workbook, std::span<std::uint8_t> stream, const QString& password,
                                        xls::Error& cause, const detail::MeantFile& meant)
{
    std::optional<QString> difference;
    xls::ReadOptions readOptions;
    readOptions.password = password;
    readOptions.requireEncryption = !password.isEmpty();
    readOptions.sharedStringsOnDemand = true;
    readOptions.skipped = meant.reusedRanges;
    readOptions.sheetRead = [&](std::size_t index, xls::Sheet& sheet, const xls::Workbook& book) {
        const auto* reused = index < meant.reusedBlocks.size() ? &meant.reusedBlocks[index] : nullptr;
        if (!difference)
            difference = index < workbook.sheets.size() ? compareSheet(workbook, workbook.sheets[index], book, sheet, reused)
                                                        : QStringLiteral("il numero dei fogli è diverso");
        sheet.rows = {};
    };
    auto readBack = xls::readWorkbookStream(stream, readOptions);
    if (!readBack) {
        cause = readBack.error();
        return QStringLiteral("il file scritto non si può rileggere (%1)").arg(QString::fromUtf8(xls::errorCodeName(readBack.error().code)));
    }
    if (!difference && readBack->workbook.sheets.size() != workbook.sheets.size())
        difference = QStringLiteral("il numero dei fogli è diverso");
    if (difference)
        return QStringLiteral("il file scritto non corrisponde ai dati: ") + *difference;
    return std::nullopt;
}

} // namespace

struct detail::FileDigest::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

detail::FileDigest::FileDigest() : m_state(std::make_unique<State>())
{
    if (!m_state->xxh)
        throw std::bad_alloc();
    XXH3_128bits_reset(m_state->xxh);
}

detail::FileDigest::~FileDigest() = default;

void detail::FileDigest::add(std::span<const std::uint8_t> bytes) { XXH3_128bits_update(m_state->xxh, bytes.data(), bytes.size()); }

detail::FileDigest::Value detail::FileDigest::value() const
{
    const XXH128_hash_t hash = XXH3_128bits_digest(m_state->xxh);
    return {hash.low64, hash.high64};
}

// The file is read once: its digest taken and, of its stream, what the
// cells' check parses kept in a buffer whose other pages are never touched,
// so that a save holds little more than what changed.
std::optional<QString> detail::checkWrittenFile(const xls::Workbook& workbook, const QString& path, const MeantFile& meant,
                                                const QString& password, xls::Error& cause)
{
    const auto unreadable = [&](const QString& why) {
        cause = xls::Error::make(xls::ErrorCode::Io, why.toStdString());
        return QStringLiteral("il file scritto non si può rileggere");
    };
    const std::size_t mapped = std::max<std::size_t>(meant.streamSize, 1);
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    const std::unique_ptr<void, std::function<void(void*)>> unmap(map, [mapped](void* at) { ::munmap(at, mapped); });
    const std::span<std::uint8_t> stream(static_cast<std::uint8_t*>(map), meant.streamSize);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    FileDigest digest;
    constexpr qint64 kPiece = 1 << 20;
    std::vector<std::uint8_t> piece(kPiece);
    std::size_t done = 0;
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char*>(piece.data()), kPiece);
        if (n < 0)
            return unreadable(file.errorString());
        if (n == 0)
            break;
        const std::span<const std::uint8_t> read(piece.data(), static_cast<std::size_t>(n));
        digest.add(read);
        keepForCheck(read, done, stream, meant.reusedRanges);
        done += read.size();
    }
    if (digest.value() != meant.digest || done < kFileHeader + meant.streamSize)
        return QStringLiteral("il file scritto sul disco non corrisponde a quanto doveva essere scritto");
    return checkStreamCells(workbook, stream, password, cause, meant);
}

namespace {

// The temporary files of a save that was cut off: "." + name + kSavePrefix +
// six characters; earlier versions wrote "." + name + "." + six characters,
// taken as theirs only when they are workbooks and their six characters are
// not all small letters (a user's ".Protocollo.xls.backup" stays).
void removeSaveLeftovers(const QString& workbookPath)
{
    const QFileInfo workbook(workbookPath);
    const QString hidden = QLatin1Char('.') + workbook.fileName();
    const QDir folder = workbook.absoluteDir();
    const auto remove = [&](const QString& name) {
        if (!QFileInfo(folder.filePath(name)).isSymLink())
            QFile::remove(folder.filePath(name));
    };
    for (const QString& name : folder.entryList({hidden + kSavePrefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System))
        remove(name);
    for (const QString& name : folder.entryList({hidden + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString suffix = name.mid(hidden.size() + 1);
        const bool random = std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; })
            && !std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLower(); });
        QFile file(folder.filePath(name));
        const bool workbookFile = file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\xD0\xCF\x11\xE0", 4);
        file.close();
        if (random && workbookFile)
            remove(name);
    }
}

// Without any write permission, or not writable by us: saving would replace
// a file its owner protected.
bool isReadOnlyFile(const QString& path)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0)
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0;
}

} // namespace

namespace {

xls::WriteOptions writeOptions(const SessionOptions& options)
{
    xls::WriteOptions writeOptions;
    writeOptions.password = options.password;
    writeOptions.random = options.random;
    return writeOptions;
}

// Whether the folder lies on a local disk's file system, where a file
// renamed over while open simply goes once closed. On a network share an
// open target can make the rename fail (SMB) or leave a file behind (NFS).
bool onLocalDisk(const QString& folder)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
    }
}

// Stores what the writer planned: a temporary file beside the target (links
// followed), synced, checked, then renamed over the target. With
// `replacedFile`, the file replaced is left open there, so that freeing its
// blocks (milliseconds for a large file) happens when it is closed.
xls::Result<xls::Done, SessionError> storeFile(const xls::Workbook& workbook, const xls::PlannedStream& planned, const QString& path,
                                               const SessionOptions& options, int* replacedFile = nullptr)
{
    using Kind = SessionError::Kind;
    const QFileInfo target(realFilePath(path));
    const QString directory = target.absolutePath();
    QByteArray pattern = QFile::encodeName(directory + QStringLiteral("/.") + target.fileName() + kSavePrefix + QStringLiteral("XXXXXX"));
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return systemFailure(Kind::SaveFailed, path, errno);
    const QString temporary = QFile::decodeName(pattern);
    auto fail = [&](SessionError error) {
        ::unlink(pattern.constData());
        return error;
    };

    struct stat existing {};
    const mode_t mode = ::stat(QFile::encodeName(target.filePath()).constData(), &existing) == 0 ? (existing.st_mode & 07777) : kPrivateFileMode;
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemFailure(Kind::SaveFailed, path, error));
    }
    detail::FileDigest digest;
    int writeError = 0;
    off_t writtenBytes = 0;
    auto stored = planned.writeFile([&](std::span<const std::uint8_t> piece) {
        digest.add(piece);
        if (!writeAll(fd, reinterpret_cast<const char*>(piece.data()), static_cast<qint64>(piece.size()))) {
            writeError = errno;
            return false;
        }
        // The disk starts on each piece while the next is encrypted.
        ::sync_file_range(fd, writtenBytes, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
        writtenBytes += static_cast<off_t>(piece.size());
        return true;
    });
    if (!stored) {
        ::close(fd);
        if (writeError != 0)
            return fail(systemFailure(Kind::SaveFailed, path, writeError));
        return fail(makeError(Kind::SaveFailed, path, QStringLiteral("il contenuto non si può scrivere nel formato .xls"), stored.error()));
    }
    // The disk takes the bytes while the file is read back and checked.
    int syncError = 0;
    const auto sync = [&] {
        if (fsync(fd) != 0)
            syncError = errno;
    };
    std::optional<std::jthread> syncer;
    try {
        syncer.emplace(sync);
    } catch (const std::system_error&) {
        sync();
    }
    xls::Error cause;
    const detail::MeantFile meant{digest.value(), planned.size(), planned.reusedRanges, planned.reusedBlocks};
    const auto problem = detail::checkWrittenFile(workbook, temporary, meant, options.password, cause);
    syncer.reset();
    if (syncError != 0 || ::close(fd) != 0) {
        const int error = syncError != 0 ? syncError : errno;
        return fail(systemFailure(Kind::SaveFailed, path, error));
    }
    if (problem)
        return fail(makeError(Kind::SaveFailed, path, *problem, std::move(cause)));

    const int replaced = replacedFile && onLocalDisk(directory)
        ? ::open(QFile::encodeName(target.filePath()).constData(), O_RDONLY | O_CLOEXEC)
        : -1;
    if (::rename(pattern.constData(), QFile::encodeName(target.filePath()).constData()) != 0) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        return fail(systemFailure(Kind::SaveFailed, path, error));
    }
    if (replacedFile)
        *replacedFile = replaced;
    syncFolderOf(target.filePath());
    return xls::Done{};
}

} // namespace

xls::Result<xls::Done, SessionError> saveWorkbookFile(const xls::Workbook& workbook, const QString& path, const SessionOptions& options)
{
    xls::WorkbookWriter writer(writeOptions(options));
    auto planned = writer.write(workbook);
    if (!planned)
        return makeError(SessionError::Kind::SaveFailed, path, QStringLiteral("il contenuto non si può scrivere nel formato .xls"), planned.error());
    return storeFile(workbook, *planned, path, options);
}

WorkbookSession::WorkbookSession(QString path, SessionOptions options, FileLock lock, Workbook workbook, xls::DroppedContent dropped)
    : m_path(std::move(path)), m_options(std::move(options)), m_lock(std::move(lock)), m_workbook(std::move(workbook)),
      m_dropped(dropped), m_writer(writeOptions(m_options))
{
}

WorkbookSession::~WorkbookSession() { close(); }

bool WorkbookSession::isFileInUse(const QString& path) { return QFileInfo::exists(path) && FileLock::isInUse(path); }

bool WorkbookSession::verifyFile(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    return info.isFile() && file.open(QIODevice::ReadOnly);
}

xls::Result<std::unique_ptr<WorkbookSession>, SessionError> WorkbookSession::open(const QString& path, const SessionOptions& options)
{
    using Kind = SessionError::Kind;
    if (!verifyFile(path))
        return makeError(Kind::Missing, path);
    const QString real = realFilePath(path);
    if (isReadOnlyFile(real))
        return makeError(Kind::ReadOnly, path);
    FileLock lock;
    switch (lock.acquire(real, options.takeOverStaleLock)) {
    case FileLock::Outcome::Acquired: break;
    case FileLock::Outcome::InUse: return makeError(Kind::InUse, path);
    case FileLock::Outcome::Failed: return systemFailure(Kind::LockFailed, path, lock.systemError());
    }
    removeSaveLeftovers(real);
    xls::ReadOptions readOptions;
    readOptions.password = options.password;
    readOptions.keepRowBlocks = true;
    readOptions.readAtOnce = options.readAtOnce;
    auto read = xls::readWorkbookFile(real, readOptions);
    if (!read) {
        const auto kind = read.error().code == xls::ErrorCode::Io ? Kind::Missing : Kind::Unreadable;
        return makeError(kind, path, {}, read.error());
    }
    const xls::DroppedContent dropped = read->workbook.dropped;
    std::unique_ptr<WorkbookSession> session(
        new WorkbookSession(real, options, std::move(lock), Workbook(std::move(read->workbook)), dropped));
    // The first save writes the rows nobody changed as the file holds them.
    if (read->later) {
        // Rows written meanwhile are told apart from those the file holds.
        session->m_workbook.clearRowChanges();
        WorkbookSession* reading = session.get();
        session->m_workbook.readLater(std::move(read->later),
                                      [reading](Workbook::SheetsRead sheets) { reading->sheetsRead(std::move(sheets)); });
    } else if (read->rowBlocks) {
        session->m_writer.keep(std::as_const(session->m_workbook).data(), std::move(*read->rowBlocks));
        session->m_workbook.clearRowChanges();
    }
    return session;
}

xls::Result<QString, SessionError> WorkbookSession::keepOriginal()
{
    const QFileInfo info(m_path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-originale-") + stamp
        + QLatin1Char('.') + info.suffix();
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-originale-") + stamp
            + QStringLiteral("-%1.").arg(n) + info.suffix();
    if (!copyWhole(m_path, copy))
        return makeError(SessionError::Kind::BackupFailed, m_path, copy);
    return copy;
}

void WorkbookSession::sheetsRead(Workbook::SheetsRead read)
{
    if (!read) {
        m_readFailure = makeError(SessionError::Kind::Unreadable, m_path, {}, read.error());
        return;
    }
    const xls::Workbook& data = std::as_const(m_workbook).data();
    m_dropped = data.dropped;
    if (*read)
        m_writer.keep(data, std::move(**read));
}

xls::Result<xls::Done, SessionError> WorkbookSession::finishReading()
{
    m_workbook.finishReading();
    if (m_readFailure)
        return *m_readFailure;
    return xls::Done{};
}

xls::Result<SaveOutcome, SessionError> WorkbookSession::save()
{
    if (!isOpen())
        return makeError(SessionError::Kind::Closed, m_path);
    if (auto read = finishReading(); !read)
        return read.error();
    SaveOutcome outcome;
    if (m_dropped != xls::DroppedContent::None && !m_originalKept) {
        auto kept = keepOriginal();
        if (!kept)
            return kept.error();
        outcome.keptOriginal = *kept;
        m_originalKept = true;
    }
    const xls::Workbook& data = std::as_const(m_workbook).data();
    auto written = m_writer.write(data, m_workbook.rowChanges());
    if (!written) {
        m_writer = xls::WorkbookWriter(writeOptions(m_options));
        return makeError(SessionError::Kind::SaveFailed, m_path, QStringLiteral("il contenuto non si può scrivere nel formato .xls"),
                         written.error());
    }
    int replacedFile = -1;
    auto saved = storeFile(data, *written, m_path, m_options, &replacedFile);
    if (replacedFile >= 0) {
        try {
            m_replacedFileClosing = std::jthread([replacedFile] { ::close(replacedFile); });
        } catch (const std::system_error&) {
            ::close(replacedFile);
        }
    }
    if (!saved) {
        // What was kept of this write may be what failed the check: the next save encodes everything.
        m_writer = xls::WorkbookWriter(writeOptions(m_options));
        return saved.error();
    }
    m_workbook.setModified(false);
    m_workbook.clearRowChanges();
    m_workbook.dropUnusedTexts();
    ::malloc_trim(0);   // the check's strings and copies go back to the system
    return outcome;
}

void WorkbookSession::close()
{
    if (m_replacedFileClosing.joinable())
        m_replacedFileClosing.join();
    m_lock.release();
}

} // namespace quadrilo::store
