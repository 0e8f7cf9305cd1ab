/*
 * Decides whether a workbook is taken, and takes it, by combining three signals: a POSIX record
 * lock on the workbook itself, a flock() on its `.~lock.NAME#` file, and a scan of /proc for
 * processes that have the workbook open. holder() reads and parses the lock file and ranks these
 * signals into a LockHolder state. acquire() opens or creates the lock file, keeps it flock()ed
 * for the object's lifetime and rewrites it with our tag, login, host, time and pid. release()
 * runs from the destructor and at the start of each acquire(); it deletes the file before
 * unlocking it. The /proc scan is reached through a probe stored in a function-local static, which
 * setFileUsersProbe() can replace.
 */
#include "store/FileLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <utility>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace quadrilo::store {
namespace {

// Our lock files start with this name in the "user" field.
const QByteArray kOwnerTag = QByteArrayLiteral("Quadrilo");

// Rewinds first, so the result does not depend on where the descriptor was. Reads in 512-byte
// chunks and stops once 4096 or more bytes are collected. A failed seek gives empty content.
QByteArray readAll(int fd)
{
    QByteArray content;
    char buffer[512];
    if (lseek(fd, 0, SEEK_SET) < 0)
        return content;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < 4096)
        content.append(buffer, n);
    return content;
}

// Empty content counts as ours, which covers a file that acquire() has just created with O_CREAT
// and not yet written. The comma is required, so a name field that only begins with the tag does
// not match.
bool isOurLockContent(const QByteArray& content) { return content.isEmpty() || content.startsWith(kOwnerTag + ','); }

// A lock without a host name was written here.
bool namesThisComputer(const QString& host) { return host.isEmpty() || host == QSysInfo::machineHostName(); }

// "name,user,host,dd.MM.yyyy HH:mm,...;" as LibreOffice and we write it.
LockHolder parseLockContent(const QByteArray& content)
{
    // Everything from the first ';' on is dropped, and fields are split on commas. value() gives
    // an empty field when there are fewer fields, e.g. "Quadrilo,user1,pc1,<time>,1234;" yields
    // user "user1", host "pc1", since "<time>".
    QByteArray line = content;
    if (const qsizetype end = line.indexOf(';'); end >= 0)
        line.truncate(end);
    const QList<QByteArray> fields = line.split(',');
    LockHolder holder;
    const QString name = QString::fromUtf8(fields.value(0)).trimmed();
    const QString user = QString::fromUtf8(fields.value(1)).trimmed();
    // Our files put the tag in the name field and the login in the next one, so for them (or an
    // empty name) the login is reported; otherwise the name field is the user.
    holder.user = name.isEmpty() || name == QString::fromLatin1(kOwnerTag) ? user : name;
    holder.host = QString::fromUtf8(fields.value(2)).trimmed();
    holder.since = QString::fromUtf8(fields.value(3)).trimmed();
    return holder;
}

// Another process holds a POSIX record lock on the workbook (LibreOffice does).
bool workbookHasForeignLock(const QString& workbookPath)
{
    // A workbook that cannot be opened (missing, no permission) reports no lock.
    const int fd = ::open(QFile::encodeName(workbookPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The zero-initialised l_start and l_len make the probe cover the whole file. F_GETLK answers
    // for locks of other processes only, so our own record locks never count.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

bool isOfficeProcess(const QString& name)
{
    static const QStringList offices{QStringLiteral("soffice.bin"), QStringLiteral("soffice"), QStringLiteral("oosplash"),
                                     QStringLiteral("libreoffice")};
    return offices.contains(name);
}

} // namespace

// LibreOffice keeps a document it has open as an open file: a process whose
// descriptors name the workbook holds it. Another user's descriptors cannot
// be read; a LibreOffice among those may be the holder.
FileUsers processesUsing(const QString& realPath)
{
    FileUsers users;
    const QByteArray target = QFile::encodeName(realPath);
    const std::string self = std::to_string(getpid());
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return users;
    while (const dirent* process = ::readdir(processes)) {
        // Only entries starting with 1–9 are process ids. Our own pid is skipped, so our own
        // descriptors on the workbook never make it count as in use.
        if (process->d_name[0] < '1' || process->d_name[0] > '9' || self == process->d_name)
            continue;
        const std::string folder = std::string("/proc/") + process->d_name;
        DIR* fds = ::opendir((folder + "/fd").c_str());
        // An fd folder we may not list (EACCES) belongs to another user. Only if that process's
        // comm names an office program is unseenOffice set.
        if (!fds) {
            QFile comm(QString::fromStdString(folder + "/comm"));
            if (errno == EACCES && comm.open(QIODevice::ReadOnly) && isOfficeProcess(QString::fromLocal8Bit(comm.readAll()).trimmed()))
                users.unseenOffice = true;
            continue;
        }
        const int fdsFolder = ::dirfd(fds);
        char link[4096];
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            // readlinkat does not add a terminator, so the link must match the target in both
            // length and bytes. The target is therefore expected to be a resolved path, as
            // realFilePath() gives.
            const ssize_t length = ::readlinkat(fdsFolder, fd->d_name, link, sizeof link);
            if (length == target.size() && std::memcmp(link, target.constData(), static_cast<size_t>(length)) == 0) {
                // The first match is enough: it ends both loops.
                users.openElsewhere = true;
                break;
            }
        }
        ::closedir(fds);
        if (users.openElsewhere)
            break;
    }
    ::closedir(processes);
    return users;
}

namespace {

// Empty until setFileUsersProbe() stores a probe.
FileUsersProbe& currentProbe()
{
    static FileUsersProbe probe;
    return probe;
}

FileUsers fileUsers(const QString& realPath)
{
    const FileUsersProbe& probe = currentProbe();
    // An empty std::function tests false, which selects the /proc scan.
    return probe ? probe(realPath) : processesUsing(realPath);
}

// The user's login name, for the lock file.
QByteArray userName()
{
    // Falls back to $USER when the password database has no entry; the result may be empty.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        return QByteArray(entry->pw_name);
    return qgetenv("USER");
}

} // namespace

FileUsersProbe setFileUsersProbe(FileUsersProbe probe)
{
    // std::exchange stores the new probe and hands back the one it replaces.
    return std::exchange(currentProbe(), std::move(probe));
}

QString realFilePath(const QString& path)
{
    // canonicalFilePath() is empty for a path that does not exist. Such a path is made absolute,
    // with its links left unresolved.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QFileInfo(path).absoluteFilePath() : real;
}

FileLock::~FileLock() { release(); }

// The source's descriptor is set to -1, so its destructor's release() does nothing.
FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_error(other.m_error)
{
    other.m_fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // A self-move is skipped. Otherwise any lock this object holds is given up before the other's
    // is taken.
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

QString FileLock::lockFilePath(const QString& workbookPath)
{
    const QFileInfo info(realFilePath(workbookPath));
    // Example: "/data/Protocollo.xls" gives "/data/.~lock.Protocollo.xls#".
    return info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
}

bool FileLock::isInUse(const QString& workbookPath)
{
    // Held, Stale and Unsure all count as in use.
    return holder(workbookPath).state != LockHolder::State::Free;
}

LockHolder FileLock::holder(const QString& workbookPath)
{
    const QString real = realFilePath(workbookPath);
    const bool lockedFile = workbookHasForeignLock(real);
    const int fd = ::open(QFile::encodeName(lockFilePath(real)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No lock file, perhaps deleted: LibreOffice may still have the workbook open.
        LockHolder none;
        // Without a lock file, the result is Held when a record lock or an open descriptor shows a
        // user; otherwise it is Free with empty fields.
        if (lockedFile || fileUsers(real).openElsewhere)
            none.state = LockHolder::State::Held;
        return none;
    }
    const QByteArray content = readAll(fd);
    LockHolder found = parseLockContent(content);
    found.lockFile = lockFilePath(real);
    const bool here = namesThisComputer(found.host);
    found.otherComputer = !here;
    // flock() locks belong to open file descriptions, so this probe also fails against another
    // FileLock in this same process.
    if (lockedFile || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        found.state = LockHolder::State::Held;   // a live process holds it
    } else {
        // The probe lock is dropped at once; holder() never keeps anything.
        flock(fd, LOCK_UN);
        // /proc only shows this computer, so the scan runs only for a lock file naming it.
        const FileUsers users = here ? fileUsers(real) : FileUsers{};
        if (!here)
            found.state = LockHolder::State::Held;   // another computer's: its locks are not seen from here
        else if (users.openElsewhere)
            found.state = LockHolder::State::Held;
        else if (isOurLockContent(content))
            found.state = LockHolder::State::Free;   // ours, its process gone
        else
            found.state = users.unseenOffice ? LockHolder::State::Unsure : LockHolder::State::Stale;
    }
    ::close(fd);
    return found;
}

FileLock::Outcome FileLock::acquire(const QString& workbookPath, bool takeOverStale)
{
    release();
    const QString real = realFilePath(workbookPath);
    if (workbookHasForeignLock(real))
        return Outcome::InUse;
    const QString lockPath = lockFilePath(real);
    // O_CREAT without O_EXCL reopens a leftover file as well, so it can be taken over in place.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = errno;
        return Outcome::Failed;
    }
    // EWOULDBLOCK means another holder exists; any other failure is reported as Failed with its
    // errno.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        m_error = errno;
        ::close(fd);
        return busy ? Outcome::InUse : Outcome::Failed;
    }
    const QByteArray content = readAll(fd);
    const bool here = namesThisComputer(parseLockContent(content).host);
    // Another computer's file is never taken, a foreign one only with takeOverStale, and neither
    // while a process has the workbook open.
    const bool takeable = here && (isOurLockContent(content) || takeOverStale) && !fileUsers(real).openElsewhere;
    if (!takeable) {
        ::close(fd);
        return Outcome::InUse;
    }
    // Same fields as LibreOffice's lock files: name, user, host, time, then our pid.
    const QByteArray written = kOwnerTag + ',' + userName() + ',' + QSysInfo::machineHostName().toUtf8() + ','
        + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")).toUtf8() + ','
        + QByteArray::number(static_cast<qint64>(getpid())) + ';';
    // Truncating and rewinding before writing keeps no tail of the old content. A short write
    // counts as failure, and the file is removed while still locked.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) < 0
        || ::write(fd, written.constData(), static_cast<size_t>(written.size())) != written.size()) {
        m_error = errno;
        ::unlink(QFile::encodeName(lockPath).constData());   // no empty lock left behind
        ::close(fd);
        return Outcome::Failed;
    }
    fsync(fd);
    // The descriptor stays open, because the flock() lives only as long as it does.
    m_fd = fd;
    m_path = lockPath;
    return Outcome::Acquired;
}

void FileLock::release()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace quadrilo::store
