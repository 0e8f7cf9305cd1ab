/*
 * Replaces files whole or not at all. replaceWith creates a unique temporary file beside the
 * target and gives it the target's permission bits, or kPrivateFileMode. A fill callback writes
 * it, usually through writeAll; the file is then synced and renamed over the target, and the
 * folder is synced so the rename lasts. copyWhole and writeWhole are the two fills, and copyWhole
 * hashes the bytes as it copies them.
 */
#include "store/SafeFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quadrilo::store {
namespace {

mode_t modeFor(const QString& target)
{
    struct stat existing {};
    // Only the permission bits (07777) are kept; a failed stat, as for a missing target, gives
    // kPrivateFileMode.
    return ::stat(QFile::encodeName(target).constData(), &existing) == 0 ? (existing.st_mode & 07777) : kPrivateFileMode;
}

// Writes what fill() gives into a temporary file beside target, syncs it
// and renames it over target.
template <typename Fill>
bool replaceWith(const QString& target, Fill fill)
{
    // mkstemp replaces the trailing XXXXXX in place, so pattern then holds the temporary's real
    // name for rename and unlink.
    QByteArray pattern = QFile::encodeName(target + QStringLiteral(".parziale-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    // The && chain stops at the first failure, so a failed fchmod means nothing is written; close
    // still runs below.
    const bool written = ::fchmod(fd, modeFor(target)) == 0 && fill(fd) && ::fsync(fd) == 0;
    // A failed close also counts as failure; any failure unlinks the temporary and leaves target
    // as it was.
    if (::close(fd) != 0 || !written || ::rename(pattern.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    syncFolderOf(target);
    return true;
}

} // namespace

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write advances data and lowers size for another call; EINTR retries with no
        // progress.
        data += n;
        size -= n;
    }
    return true;
}

void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool makePrivateFolder(const QString& folder)
{
    const QString absolute = QDir(folder).absolutePath();
    if (QFileInfo(absolute).isDir())
        return true;
    // Parents get default modes; only the last folder is made with 0700.
    if (!QDir().mkpath(QFileInfo(absolute).absolutePath()))
        return false;
    // If mkdir fails but the folder now exists, for instance created meanwhile, that still counts
    // as success.
    return ::mkdir(QFile::encodeName(absolute).constData(), 0700) == 0 || QFileInfo(absolute).isDir();
}

bool copyWhole(const QString& source, const QString& target, QByteArray* sha256)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool copied = replaceWith(target, [&](int fd) {
        char buffer[1 << 16];
        qint64 n;
        while ((n = in.read(buffer, sizeof buffer)) > 0) {
            hash.addData(QByteArrayView(buffer, n));
            if (!writeAll(fd, buffer, n))
                return false;
        }
        // read returns -1 on an error, so only a loop ended at end of file (0) succeeds.
        return n == 0;
    });
    if (copied && sha256)
        *sha256 = hash.result().toHex();
    return copied;
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    return replaceWith(path, [&](int fd) { return writeAll(fd, bytes.constData(), bytes.size()); });
}

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An open or read failure yields an empty array, never a partial hash.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace quadrilo::store
