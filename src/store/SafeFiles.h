#pragma once

// Files that hold the archive, or copies of it, and so every login password:
// written whole or not at all, synced to the disk, readable by their owner
// alone unless the file already allowed more.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace quadrilo::store {

// rw for the owner only: what a new workbook or a copy of one is created with.
inline constexpr mode_t kPrivateFileMode = 0600;

// Writes size bytes to fd, however many calls it takes; false on an error.
bool writeAll(int fd, const char* data, qint64 size);
// Syncs the folder that holds path, so that a rename in it is on the disk.
void syncFolderOf(const QString& path);

// Creates folder (and its parents) when missing, the folder itself rwx for
// its owner only; a folder that exists keeps its mode. False when it cannot.
bool makePrivateFolder(const QString& folder);

// Copies source to target whole or not at all: a temporary file beside
// target, synced, then renamed over it. The copy has target's mode when
// target exists, else kPrivateFileMode. sha256, when given, receives the
// SHA-256 of the bytes copied, in hexadecimal. False when it could not.
bool copyWhole(const QString& source, const QString& target, QByteArray* sha256 = nullptr);

// Writes bytes as the file path, whole or not at all, synced, with path's
// mode when it exists, else kPrivateFileMode.
bool writeWhole(const QString& path, const QByteArray& bytes);

// The SHA-256 of a file's bytes in hexadecimal; empty when it cannot be read.
QByteArray fileSha256(const QString& path);

} // namespace quadrilo::store
