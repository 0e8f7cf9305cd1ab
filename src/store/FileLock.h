#pragma once

// "In use" on Linux: a LibreOffice-style lock file `.~lock.NAME#` beside the
// workbook, held with flock() for the whole run, so that LibreOffice sees the
// workbook as taken too. A lock file held by another live process, one of
// another computer, a POSIX lock on the workbook, or a process of this
// computer that has the workbook open (LibreOffice keeps its documents open)
// means in use. A LibreOffice lock file of this computer that nothing holds
// was left behind, unless a LibreOffice runs whose open files cannot be seen.
//
// A workbook reached through symbolic links is locked where the file really
// is, so that every link to it sees the same lock.

#include <QString>

#include <functional>

namespace quadrilo::store {

// What the processes of this computer show of a file.
struct FileUsers {
    bool openElsewhere = false;   // another process has it open
    bool unseenOffice = false;    // a LibreOffice runs whose open files cannot be seen (another user's)
};
// The processes of /proc.
FileUsers processesUsing(const QString& realPath);
// What the lock decisions ask; tests replace it so that what else runs on the
// machine does not count.
using FileUsersProbe = std::function<FileUsers(const QString& realPath)>;
// Replaces the probe (an empty one restores /proc's); returns the one replaced.
FileUsersProbe setFileUsersProbe(FileUsersProbe probe);

// Who holds a workbook, as its lock file says.
struct LockHolder {
    enum class State {
        Free,   // nobody, or a lock of ours whose process is gone
        Held,   // a live program holds it (or one that cannot be proven gone)
        Stale,  // a lock file of this computer that no running program can be holding
        Unsure, // a lock file of this computer while a LibreOffice runs whose files cannot be seen
    };
    State state = State::Free;
    QString user;   // the name the lock file gives; may be empty
    QString host;   // the computer it names
    QString since;  // when it was taken, as written there (dd.MM.yyyy HH:mm)
    QString lockFile;        // the lock file's path
    bool otherComputer = false;  // the lock file names another computer
};

class FileLock {
public:
    enum class Outcome { Acquired, InUse, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The lock file's path for a workbook, beside the real file.
    static QString lockFilePath(const QString& workbookPath);
    // Whether another process (or another lock of this one) holds the workbook.
    static bool isInUse(const QString& workbookPath);
    static LockHolder holder(const QString& workbookPath);

    // Takes the lock; a lock of ours whose process is gone is taken over, and
    // so is a foreign one of this computer (Stale or Unsure) when takeOverStale
    // is set, unless a process has the workbook open.
    Outcome acquire(const QString& workbookPath, bool takeOverStale = false);
    // Removes the lock file and lets it go. Safe to call twice.
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // errno of the failure, for Failed.
    int systemError() const { return m_error; }

private:
    int m_fd = -1;
    QString m_path;
    int m_error = 0;
};

// The file a path names, links followed; the path itself when it does not exist.
QString realFilePath(const QString& path);

} // namespace quadrilo::store
