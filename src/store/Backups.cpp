/*
 * Makes the daily copy of the workbook in the Backup folder, thins that folder out, and puts a
 * copy back as the workbook. copyWithChecksum writes every copy with a checksum file beside it.
 * makeDailyBackup writes today's copy once and then removes what backupsToPrune names.
 * restoreBackup checks a copy's sheets and checksum, takes the workbook's lock, saves the current
 * workbook into Backup, and copies the chosen copy over it.
 */
#include "store/Backups.h"

#include "store/ArchiveFolder.h"
#include "store/Layout.h"
#include "store/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <map>
#include <set>

namespace quadrilo::store {
namespace {

constexpr int kDailyCopies = 30;
constexpr int kMonthlyCopies = 12;

// The day a daily copy is of, or an invalid date for any other name.
QDate dayOf(const QString& name)
{
    // Only names with exactly eight digits match. fromString still gives an invalid date for an
    // impossible day such as 20261332, and backupsToPrune then ignores that name.
    static const QRegularExpression daily(QStringLiteral(R"(^Protocollo-(\d{8})\.xls$)"));
    const auto match = daily.match(name);
    return match.hasMatch() ? QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd")) : QDate();
}

// A copy and its checksum beside it, in the form sha256sum checks.
bool copyWithChecksum(const QString& source, const QString& target)
{
    QByteArray sha256;
    // The checksum file is written only after the copy succeeds. Its line is the hash, two spaces
    // and the copy's bare file name, so sha256sum -c run inside the folder finds the file.
    return copyWhole(source, target, &sha256)
        && writeWhole(checksumPath(target), sha256 + "  " + QFile::encodeName(QFileInfo(target).fileName()) + '\n');
}

} // namespace

QString checksumPath(const QString& copyPath)
{
    return copyPath + QStringLiteral(".sha256");
}

QString dailyBackupName(QDate day)
{
    return QStringLiteral("Protocollo-") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".xls");
}

QStringList backupsToPrune(const QStringList& names, QDate today)
{
    // Copies dated after today are left out of both keeping and pruning, so they are never
    // removed.
    std::map<QDate, QString> byDay;
    for (const QString& name : names)
        if (const QDate day = dayOf(name); day.isValid() && day <= today)
            byDay[day] = name;
    std::set<QString> kept;
    int recent = 0;
    // The walk starts from the newest day, so the 30 most recent dates present are kept, however
    // far apart they are.
    for (auto it = byDay.rbegin(); it != byDay.rend() && recent < kDailyCopies; ++it, ++recent)
        kept.insert(it->second);
    // With today 2026-12-09, firstMonth is 2026-01-01, which gives twelve months including the
    // current one.
    const QDate firstMonth = QDate(today.year(), today.month(), 1).addMonths(1 - kMonthlyCopies);
    std::set<std::pair<int, int>> monthsSeen;
    for (const auto& [day, name] : byDay)   // oldest first: the month's first copy
        if (day >= firstMonth && monthsSeen.insert({day.year(), day.month()}).second)
            kept.insert(name);
    QStringList pruned;
    for (const auto& [day, name] : byDay)
        if (!kept.count(name))
            pruned << name;
    return pruned;
}

xls::Result<QString, SessionError> makeDailyBackup(const QString& workbookPath, const QString& programFolder, QDate today)
{
    const QDir folder(QDir(programFolder).filePath(kBackupFolder));
    const QString target = folder.filePath(dailyBackupName(today));
    // When today's copy already exists, nothing is written and nothing is pruned.
    if (QFileInfo::exists(target))
        return QString();
    if (!makePrivateFolder(folder.path()))
        return SessionError::make(SessionError::Kind::BackupFailed, target, QStringLiteral("la cartella %1 non si può creare").arg(folder.path()));
    // A partly written target must not stay under today's name. If it did, the existence check
    // above would take it as the day's copy on the next start.
    if (!copyWithChecksum(workbookPath, target)) {
        QFile::remove(target);
        return SessionError::make(SessionError::Kind::BackupFailed, target, QStringLiteral("il file non si può scrivere (spazio sul disco, permessi)"));
    }
    // Pruning runs only after a new copy is written. The candidate names are the folder's files,
    // and each pruned copy loses its checksum file too.
    for (const QString& name : backupsToPrune(folder.entryList(QDir::Files), today)) {
        QFile::remove(folder.filePath(name));
        QFile::remove(checksumPath(folder.filePath(name)));
    }
    return target;
}

xls::Result<QString, SessionError> restoreBackup(const QString& programFolder, const QString& backupPath, const QDateTime& now,
                                                 const std::function<bool()>& confirmUnchecked)
{
    const QString workbookPath = QDir(programFolder).filePath(layout::kWorkbookFileName);
    // Both paths go through realFilePath, so restoring the workbook onto itself is refused before
    // anything is touched.
    if (realFilePath(backupPath) == realFilePath(workbookPath))
        return SessionError::make(SessionError::Kind::Exists, workbookPath);   // the workbook is no copy of itself
    if (auto archive = checkArchiveFile(backupPath); !archive)
        return archive.error();
    // A copy that still opens may hold changed cells: its checksum tells.
    QFile checksum(checksumPath(backupPath));
    if (checksum.open(QIODevice::ReadOnly)) {
        // At most 200 bytes of the first line are read. The text before the first space is taken
        // and lowercased. Anything that is not 64 characters long, or that differs from the file's
        // hash, is Altered.
        const QByteArray expected = checksum.readLine(200).trimmed().split(' ').value(0).toLower();
        if (expected.size() != 64 || fileSha256(backupPath) != expected)
            return SessionError::make(SessionError::Kind::Altered, backupPath, checksum.fileName());
    } else if (!confirmUnchecked || !confirmUnchecked()) {
        return SessionError::make(SessionError::Kind::Declined, workbookPath);
    }

    // Nobody may use the workbook meanwhile: its lock is held while it is replaced.
    FileLock lock;
    // The lock stays in lock for the rest of the function. It covers both keeping the current
    // workbook and replacing it.
    switch (lock.acquire(workbookPath)) {
    case FileLock::Outcome::Acquired: break;
    case FileLock::Outcome::InUse: return SessionError::make(SessionError::Kind::InUse, workbookPath);
    case FileLock::Outcome::Failed: {
        SessionError error = SessionError::make(SessionError::Kind::LockFailed, workbookPath);
        error.systemError = lock.systemError();
        return error;
    }
    }
    const QDir folder(QDir(programFolder).filePath(kBackupFolder));
    QString kept;
    // When no workbook exists yet, nothing is kept and the returned path is empty.
    if (QFileInfo::exists(workbookPath)) {
        if (!makePrivateFolder(folder.path()))
            return SessionError::make(SessionError::Kind::BackupFailed, workbookPath, folder.path());
        kept = folder.filePath(QStringLiteral("Protocollo-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"))
                               + QStringLiteral("-prima-del-ripristino.xls"));
        if (!copyWithChecksum(workbookPath, kept))
            return SessionError::make(SessionError::Kind::BackupFailed, workbookPath, kept);
    }
    // If this copy fails, the earlier workbook remains in kept.
    if (!copyWhole(backupPath, workbookPath))
        return SessionError::make(SessionError::Kind::SaveFailed, workbookPath, QStringLiteral("impossibile copiare la copia di sicurezza"));
    return kept;
}

} // namespace quadrilo::store
