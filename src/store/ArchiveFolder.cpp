/*
 * Creates a new protocol archive in a folder, or copies an existing one there with its
 * attachments. prepareFolder refuses a folder that already holds the workbook file and creates the
 * attachment subfolder. createArchiveFolder builds a new workbook, fills the access passwords and
 * the optional compliant-register flag, and saves it with layout::kWorkbookPassword. bringArchive
 * first checks that the source opens and has every sheet an archive needs, locks it, then copies
 * the attachments and the workbook last; every failure comes back as a SessionError naming the
 * path concerned.
 */
#include "store/ArchiveFolder.h"

#include "store/FileLock.h"
#include "store/SafeFiles.h"
#include "xls/Reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace quadrilo::store {
namespace {

QString workbookIn(const QString& folder)
{
    return QDir(folder).absoluteFilePath(layout::kWorkbookFileName);
}

// The folder and its Prot; the workbook's path unless it is there already.
xls::Result<QString, SessionError> prepareFolder(const QString& folder)
{
    // An existing workbook file stops everything before any folder is made.
    const QString path = workbookIn(folder);
    if (QFileInfo::exists(path))
        return SessionError::make(SessionError::Kind::Exists, path);
    // mkpath creates the folder and its attachment subfolder in one call, missing parents
    // included.
    if (!QDir().mkpath(QDir(folder).absoluteFilePath(layout::kAttachmentFolder)))
        return SessionError::make(SessionError::Kind::SaveFailed, path, QStringLiteral("impossibile creare la cartella %1").arg(folder));
    return path;
}

} // namespace

// Each access password takes the given value, or the fallback when it is empty; when both are
// empty the cell is left as it was. Without a Varie sheet nothing is written.
void setAccessPasswords(Workbook& workbook, const AccessPasswords& access, const QString& fallback)
{
    auto varie = workbook.sheet(layout::kVarie);
    if (!varie)
        return;
    const auto set = [&](const layout::CellLocation& cell, const QString& given) {
        if (!given.isEmpty() || !fallback.isEmpty())
            varie->setText(cell.row, cell.column, given.isEmpty() ? fallback : given);
    };
    set(layout::kUsersPassword, access.usersArea);
    set(layout::kHostPassword, access.excel);
}

xls::Result<QString, SessionError> createArchiveFolder(const QString& folder, const QString& login, const QString& password,
                                                       const AccessPasswords& access, bool compliantRegister)
{
    auto path = prepareFolder(folder);
    if (!path)
        return path;
    Workbook workbook = layout::createArchive(login, password);
    // The login password is the fallback, so an access password left empty ends up equal to it.
    setAccessPasswords(workbook, access, password);
    if (compliantRegister)
        layout::setCompliantRegister(workbook, true);
    SessionOptions options;
    options.password = layout::kWorkbookPassword;
    // Written with the same password that checkArchiveFile uses to read an archive.
    auto saved = saveWorkbookFile(workbook.data(), *path, options);
    if (!saved)
        return saved.error();
    return path;
}

// A file that cannot be read is Unreadable, with the reader's error kept as cause; one lacking
// sheets is NotAnArchive, naming the first sheet missing.
xls::Result<xls::Done, SessionError> checkArchiveFile(const QString& path)
{
    xls::ReadOptions readOptions;
    readOptions.password = layout::kWorkbookPassword;
    auto read = xls::readWorkbookFile(path, readOptions);
    if (!read) {
        SessionError error = SessionError::make(SessionError::Kind::Unreadable, path);
        error.cause = read.error();
        return error;
    }
    QStringList present;
    for (const xls::Sheet& sheet : read->workbook.sheets)
        present << sheet.name;
    if (const QStringList missing = layout::missingSheets(present); !missing.isEmpty())
        return SessionError::make(SessionError::Kind::NotAnArchive, path, missing.front());
    return xls::Done{};
}

xls::Result<QString, SessionError> bringArchive(const QString& workbookPath, const QString& folder,
                                                const std::function<void(int done, int total)>& progress)
{
    if (auto archive = checkArchiveFile(workbookPath); !archive)
        return archive.error();

    // A workbook in use goes on changing: a copy of it would part from it.
    FileLock sourceLock;
    // The lock is taken before anything is created, and stays in sourceLock until the function
    // returns.
    if (sourceLock.acquire(workbookPath) != FileLock::Outcome::Acquired)
        return SessionError::make(SessionError::Kind::InUse, workbookPath);
    auto path = prepareFolder(folder);
    if (!path)
        return path;
    // Attachments are taken from the attachment folder beside the source workbook; if it is absent
    // only the workbook is copied.
    const QDir sourceAttachments(QFileInfo(workbookPath).absoluteDir().filePath(layout::kAttachmentFolder));
    QStringList files;
    if (sourceAttachments.exists()) {
        // Hidden files and nested folders are included, with paths kept relative so the same tree
        // is rebuilt under the target.
        QDirIterator it(sourceAttachments.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << sourceAttachments.relativeFilePath(it.next());
    }
    // Example: three attachments give total 4 and progress calls (0,4), (1,4), (2,4), then (4,4)
    // once the workbook is copied.
    const int total = static_cast<int>(files.size()) + 1;
    // The attachments first: the workbook comes last, so that a folder
    // holding Protocollo.xls holds all that came with it.
    const QDir targetAttachments(QDir(folder).absoluteFilePath(layout::kAttachmentFolder));
    for (int i = 0; i < files.size(); ++i) {
        if (progress)
            progress(i, total);
        const QString source = sourceAttachments.filePath(files[i]);
        const QString target = targetAttachments.filePath(files[i]);
        // Creates the subfolder of a nested attachment before it is copied.
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A file of that name already there is kept only when it is the same.
        if (QFileInfo::exists(target)) {
            // Sizes are compared before the contents are read; a file that cannot be opened counts
            // as different and stops the copy with Exists.
            QFile a(source), b(target);
            if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size() && a.readAll() == b.readAll())
                continue;
            return SessionError::make(SessionError::Kind::Exists, target);
        }
        // A failed copy stops here, and attachments copied so far stay in the target folder.
        if (!QFile::copy(source, target))
            return SessionError::make(SessionError::Kind::SaveFailed, target, QStringLiteral("impossibile copiare l'allegato %1").arg(files[i]));
    }
    // copyWhole copies the workbook file to the path prepareFolder returned, after all attachments
    // are in place.
    if (!copyWhole(workbookPath, *path)) {
        return SessionError::make(SessionError::Kind::SaveFailed, *path, QStringLiteral("impossibile copiare il file"));
    }
    if (progress)
        progress(total, total);
    return path;
}

} // namespace quadrilo::store
