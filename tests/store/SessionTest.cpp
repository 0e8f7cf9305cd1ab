/*
 * Runs the workbook session through its whole life against real files in temporary folders.
 * Opening takes a lock file beside the workbook, edits go through the workbook model, each save
 * writes a new file, checks it and puts it in place of the old one, and close or the destructor
 * removes the lock. The helpers build a fresh encrypted archive, open it or record a failure, read
 * a saved file back with encryption required, and list whatever else lies in the folder. The tests
 * cover lock ownership and stale locks, files refused on open, failed saves that must leave the
 * old file as it was, kept originals, backups with checksums, the Italian messages, and sheets
 * read after the open returns.
 */
#include "store/Backups.h"
#include "store/CellListing.h"
#include "store/ErrorText.h"
#include "store/FileLock.h"
#include "store/Layout.h"
#include "store/Session.h"
#include "store/Sheet.h"
#include "support/FileUsersProbe.h"
#include "support/TestSupport.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quadrilo::store;
namespace layout = quadrilo::store::layout;
namespace xls = quadrilo::xls;
using quadrilo::testsupport::fixturePath;
using quadrilo::testsupport::readFileBytes;
using quadrilo::testsupport::TempDir;
using quadrilo::testsupport::writeFileBytes;

namespace {

using quadrilo::testsupport::s;

// Default password for every helper below. A test that saves with another password gets a file
// this one cannot open.
const char* const kPassword = "Mora4715";

// Sets only the password. Every other field keeps whatever SessionOptions starts with, so tests
// that want a stale lock taken over or some sheets read early set those fields on the result.
SessionOptions withPassword(const char* password = kPassword)
{
    SessionOptions options;
    options.password = s(password);
    return options;
}

// A folder holding a new Protocollo.xls, as the archive tool makes it.
struct ArchiveFolder {
    // Declared before path and lockPath because their initializers call dir.filePath, and members
    // are built in the order they are declared.
    TempDir dir;
    QString path = dir.filePath(s("Protocollo.xls"));
    // Name the lock is expected to have: the workbook name between ".~lock." and "#".
    // SessionLock.LockFileExistsWhileOpenAndGoesWithClose checks that FileLock::lockFilePath
    // builds the same name.
    QString lockPath = dir.filePath(s(".~lock.Protocollo.xls#"));

    // The save failure is only an EXPECT, so the test goes on and fails later, at the first step
    // that needs the file.
    explicit ArchiveFolder(const char* password = kPassword)
    {
        Workbook book = layout::createArchive(s("admin"), s("admin"));
        auto saved = saveWorkbookFile(book.data(), path, withPassword(password));
        EXPECT_TRUE(saved) << sessionErrorText(saved.error()).toStdString();
    }
};

// Records a non-fatal failure with both the user-facing text and the detail, then returns nullptr.
// Each caller must therefore ASSERT_TRUE the pointer before using it.
std::unique_ptr<WorkbookSession> openOrFail(const QString& path, const SessionOptions& options = withPassword())
{
    auto opened = WorkbookSession::open(path, options);
    EXPECT_TRUE(opened) << sessionErrorText(opened.error()).toStdString() << " / " << opened.error().detail.toStdString();
    return opened ? std::move(opened.value()) : nullptr;
}

// Reads the file outside any session. Because requireEncryption is set, a file saved without
// encryption fails here just as a wrong password does.
xls::Result<xls::ReadResult> readBack(const QString& path, const char* password = kPassword)
{
    xls::ReadOptions options;
    options.password = s(password);
    options.requireEncryption = true;
    return xls::readWorkbookFile(path, options);
}

// Files the session may leave in the folder besides the workbook.
QStringList strayFiles(const TempDir& dir)
{
    QStringList stray;
    for (const QString& name : dir.entries())
        if (name != QLatin1String("Protocollo.xls"))
            stray << name;
    return stray;
}

} // namespace

// --- Open, save, close -------------------------------------------------------

TEST(Session, OpenSaveCloseKeepsEveryValue)
{
    ArchiveFolder folder;
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->path(), folder.path);
    EXPECT_EQ(session->droppedContent(), xls::DroppedContent::None);
    // The archive layout has four sheets, and the sheets below are looked up by name.
    ASSERT_EQ(session->workbook().sheetCount(), 4);

    auto entrata = session->workbook().sheet(s("Entrata"));
    ASSERT_TRUE(entrata);
    // Arguments are (row, column, value) and start at 1. The listing shows (2, 1) as A2 and (2, 2)
    // as B2.
    entrata->setNumber(2, 1, 1);
    entrata->setDate(2, 2, QDate(2026, 12, 7));
    entrata->setText(2, 6, s("Comune di Roma"));
    // A line break and accented letters must survive the round trip unchanged.
    entrata->setText(2, 7, s("Oggetto con a capo\nseconda riga, accenti àèìòù"));
    // Column 256 is the last column the .xls format can hold, so this checks the highest column
    // that is allowed.
    session->workbook().sheet(s("Varie"))->setNumber(1, 256, 1);
    auto cliente = session->workbook().sheet(s("Cliente"));
    // Digit strings stored as text. A leading zero would be lost if they came back as numbers.
    cliente->setText(2, 6, s("00184"));
    cliente->setText(2, 9, s("0612345"));
    EXPECT_TRUE(session->workbook().isModified());
    // Listing taken before the save and compared after a fresh open, so every value, type and
    // format must come through the file.
    const QString listing = cellListing(session->workbook().data());

    auto saved = session->save();
    ASSERT_TRUE(saved) << sessionErrorText(saved.error()).toStdString();
    // keptOriginal is empty because nothing was dropped when this file was read. The
    // dropped-content test below shows the opposite case.
    EXPECT_TRUE(saved->keptOriginal.isEmpty());
    EXPECT_FALSE(session->workbook().isModified());
    session->close();
    EXPECT_FALSE(session->isOpen());

    auto reopened = openOrFail(folder.path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(cellListing(reopened->workbook().data()), listing);
    EXPECT_TRUE(listing.contains(s("Entrata\tB2\tdate\t2026-12-07\n")));
    EXPECT_TRUE(listing.contains(s("Cliente\tF2\ttext\t00184\n")));
    // Column 9 must come back with the text format "@", not only with text values.
    EXPECT_EQ(reopened->workbook().sheet(s("Cliente"))->numberFormat(2, 9), s("@"));
    reopened->close();
    // Nothing but the workbook is left behind.
    EXPECT_EQ(strayFiles(folder.dir), QStringList());
}

TEST(Session, SavedFileIsEncryptedWithTheSessionPassword)
{
    ArchiveFolder folder;
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->save());

    // Read with the right password. defaultPasswordUsed must be false, which means the file was
    // not encrypted with the reader's fallback password.
    auto right = readBack(folder.path);
    ASSERT_TRUE(right) << right.error().detail;
    EXPECT_NE(right->encryption, xls::EncryptionScheme::None);
    EXPECT_FALSE(right->defaultPasswordUsed);

    // This password differs from the right one only in letter case, and it must still be refused.
    auto wrong = readBack(folder.path, "mora4715");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, xls::ErrorCode::WrongPassword);
    // With no password given at all, the reader also reports WrongPassword rather than some other
    // error.
    auto none = xls::readWorkbookFile(folder.path);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, xls::ErrorCode::WrongPassword);
}

TEST(Session, SaveAfterCloseIsRefused)
{
    ArchiveFolder folder;
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    // Bytes taken before the edit. The refused save must leave them exactly as they were.
    const QByteArray before = readFileBytes(folder.path);
    session->workbook().sheet(s("Entrata"))->setNumber(2, 1, 1);
    session->close();
    auto saved = session->save();
    ASSERT_FALSE(saved);
    // After close the session refuses to save. It does not write the file and does not take the
    // lock again.
    EXPECT_EQ(saved.error().kind, SessionError::Kind::Closed);
    EXPECT_EQ(readFileBytes(folder.path), before);
    EXPECT_FALSE(QFileInfo::exists(folder.lockPath));
}

// --- Locking -----------------------------------------------------------------

// Descriptors of this process still open on a workbook a save replaced.
int replacedFilesHeld(const QString& workbookPath)
{
    // Counts entries in /proc/self/fd whose link target ends in "<name> (deleted)". Linux shows a
    // descriptor that way when the file it points to has been unlinked or replaced while still
    // open. Each save puts a new file in place of the old one, so a descriptor still held on an
    // old file shows up in this count.
    int held = 0;
    const QString replaced = QFileInfo(workbookPath).fileName() + QStringLiteral(" (deleted)");
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        held += fd.symLinkTarget().endsWith(replaced) ? 1 : 0;
    return held;
}

TEST(SessionLock, LockFileExistsWhileOpenAndGoesWithClose)
{
    ArchiveFolder folder;
    EXPECT_EQ(FileLock::lockFilePath(folder.path), folder.lockPath);
    // Before any open, the file is not in use.
    EXPECT_FALSE(WorkbookSession::isFileInUse(folder.path));

    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    ASSERT_TRUE(QFileInfo::exists(folder.lockPath));
    // Our own lock line starts with the program's marker and a comma. Other tests write lock lines
    // in another program's format.
    EXPECT_TRUE(readFileBytes(folder.lockPath).startsWith("Quadrilo,"));
    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
    EXPECT_TRUE(FileLock::isInUse(folder.path));

    // A second open, from this same process, is refused and leaves the first alone.
    auto second = WorkbookSession::open(folder.path, withPassword());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, SessionError::Kind::InUse);
    EXPECT_EQ(second.error().path, folder.path);
    EXPECT_TRUE(QFileInfo::exists(folder.lockPath));
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
    // Two saves in a row. Neither may give up or rewrite the lock away.
    ASSERT_TRUE(session->save());
    ASSERT_TRUE(session->save());
    EXPECT_TRUE(QFileInfo::exists(folder.lockPath));

    session->close();
    // Zero is required after close, once the two saves have each replaced the file.
    EXPECT_EQ(replacedFilesHeld(folder.path), 0);   // the file each save replaced is let go
    EXPECT_FALSE(QFileInfo::exists(folder.lockPath));
    EXPECT_FALSE(WorkbookSession::isFileInUse(folder.path));
    // A second close on a closed session must do nothing.
    session->close();   // twice is harmless

    auto again = openOrFail(folder.path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(QFileInfo::exists(folder.lockPath));
    // Destroying the session without calling close must also remove the lock file.
    again.reset();   // the destructor lets go as well
    EXPECT_FALSE(QFileInfo::exists(folder.lockPath));
    EXPECT_FALSE(WorkbookSession::isFileInUse(folder.path));
}

TEST(SessionLock, LibreOfficeLockFileMeansInUse)
{
    ArchiveFolder folder;
    // A lock line in another office program's layout: empty first field, then user, host, time and
    // profile, as described later in this file. Its host is not this machine's name.
    const QByteArray libreOffice = ",LibreOffice User,host,08.12.2026 10:00,file:///home/x;";
    ASSERT_TRUE(writeFileBytes(folder.lockPath, libreOffice));
    const QByteArray workbook = readFileBytes(folder.path);

    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
    auto opened = WorkbookSession::open(folder.path, withPassword());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, SessionError::Kind::InUse);
    // Someone else's lock stays exactly as it was, and so does the workbook.
    EXPECT_EQ(readFileBytes(folder.lockPath), libreOffice);
    EXPECT_EQ(readFileBytes(folder.path), workbook);
    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
}

TEST(SessionLock, StaleLockOfOursIsTakenOver)
{
    ArchiveFolder folder;
    // Another computer's Quadrilo cannot be seen from here: its lock holds.
    const QByteArray elsewhere = "Quadrilo,segreteria,vecchio-pc,01.12.2026 09:00,999999;";
    ASSERT_TRUE(writeFileBytes(folder.lockPath, elsewhere));
    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
    EXPECT_TRUE(FileLock::holder(folder.path).otherComputer);
    EXPECT_FALSE(WorkbookSession::open(folder.path, withPassword()));

    // The same line with this machine's host name. The last field is a process id the test expects
    // no running process to have, so the lock is judged stale.
    const QByteArray stale = "Quadrilo,segreteria," + QSysInfo::machineHostName().toUtf8() + ",01.12.2026 09:00,999999;";
    ASSERT_TRUE(writeFileBytes(folder.lockPath, stale));

    // Our own stale lock is not "in use". The open below takes it over without takeOverStaleLock,
    // which another program's stale lock requires.
    EXPECT_FALSE(WorkbookSession::isFileInUse(folder.path));
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    const QByteArray now = readFileBytes(folder.lockPath);
    EXPECT_TRUE(now.startsWith("Quadrilo,")) << now.toStdString();
    EXPECT_NE(now, stale);
    // The new lock ends in ",<this process id>;", so the old line was replaced, not kept.
    EXPECT_TRUE(now.endsWith(',' + QByteArray::number(static_cast<qint64>(getpid())) + ';')) << now.toStdString();
    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
    session->close();
    EXPECT_FALSE(QFileInfo::exists(folder.lockPath));
}

TEST(SessionLock, MissingFileIsNotInUse)
{
    TempDir dir;
    // A missing file has no lock to find and no process holding it, so it is not in use.
    EXPECT_FALSE(WorkbookSession::isFileInUse(dir.filePath(s("Protocollo.xls"))));
}

// --- Files that cannot be opened --------------------------------------------

TEST(SessionOpen, MissingFileLeavesNoLockBehind)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    auto opened = WorkbookSession::open(path, withPassword());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, SessionError::Kind::Missing);
    EXPECT_EQ(opened.error().path, path);
    // No lock file is created for a workbook that is not there, so the folder stays empty.
    EXPECT_EQ(dir.entries(), QStringList());
    EXPECT_FALSE(WorkbookSession::verifyFile(path));

    // A folder where the workbook should be is no workbook either.
    ASSERT_TRUE(QDir(dir.path()).mkdir(s("Protocollo.xls")));
    EXPECT_FALSE(WorkbookSession::verifyFile(path));
    auto folder = WorkbookSession::open(path, withPassword());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, SessionError::Kind::Missing);
}

namespace {

// One foreign file: a trace label, the bytes written as the workbook, and the reader error it must
// cause.
struct UnreadableCase {
    const char* name;
    QByteArray bytes;
    xls::ErrorCode cause;
};

// Opens a file that must be refused, then checks it was left as it was.
void expectUnreadable(const TempDir& dir, const QString& path, xls::ErrorCode cause)
{
    const QByteArray before = readFileBytes(path);
    auto opened = WorkbookSession::open(path, withPassword());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, SessionError::Kind::Unreadable);
    EXPECT_EQ(opened.error().cause.code, cause) << xls::errorCodeName(opened.error().cause.code);
    EXPECT_EQ(opened.error().path, path);
    EXPECT_EQ(readFileBytes(path), before);
    // The lock is let go at once.
    EXPECT_EQ(strayFiles(dir), QStringList());
    EXPECT_FALSE(WorkbookSession::isFileInUse(path));
    // For Unreadable, the session's message is the reader's message for the cause.
    // SessionErrorTexts checks the same rule with a hand-built error.
    EXPECT_EQ(sessionErrorText(opened.error()), readErrorText(opened.error().cause, path));
}

} // namespace

TEST(SessionOpen, ForeignFilesAreRefusedAndLeftIntact)
{
    const QByteArray zip = QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 16) + QByteArray(400, 'x');
    const UnreadableCase cases[] = {
        {"text", QByteArray("N.Prot.;Data;Oggetto\n1;07/12/2026;Prova\n"), xls::ErrorCode::NotCompoundFile},
        {"random", QByteArray::fromHex("00ff13377f80c0de") + QByteArray(1000, '\xAB'), xls::ErrorCode::NotCompoundFile},
        {"xlsx", zip, xls::ErrorCode::OfficeOpenXml},
    };
    // Each case gets its own folder, so files left by one case cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.filePath(s("Protocollo.xls"));
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        expectUnreadable(dir, path, c.cause);
    }
}

TEST(SessionOpen, EmptyFileIsRefused)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    // A file of zero bytes. Only the kind is checked, not the reader's cause.
    ASSERT_TRUE(writeFileBytes(path, QByteArray()));
    auto opened = WorkbookSession::open(path, withPassword());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, SessionError::Kind::Unreadable);
    // The refused file must stay at zero bytes, so the open never writes anything.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(strayFiles(dir), QStringList());
}

TEST(SessionOpen, WorkbookWithAnotherPasswordIsRefused)
{
    // The archive is saved with a different password, and the open uses the default one.
    ArchiveFolder folder("altra-password");
    expectUnreadable(folder.dir, folder.path, xls::ErrorCode::WrongPassword);
}

TEST(SessionOpen, Excel95WorkbookIsRefused)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    // A fixture in an older .xls format that the reader turns down as UnsupportedVersion.
    ASSERT_TRUE(quadrilo::testsupport::copyFile(fixturePath(s("xls/xor-biff5-excel2002.xls")), path));
    expectUnreadable(dir, path, xls::ErrorCode::UnsupportedVersion);
}

// --- Saving ------------------------------------------------------------------

TEST(SessionOpen, WorkbookInADamagedContainerIsCalledDamaged)
{
    // The container's sector size, or its signature: still an .xls, damaged.
    for (const int at : {0x1E, 0}) {
        // Each offset gets a fresh archive, so only one byte is damaged per run.
        SCOPED_TRACE(at);
        ArchiveFolder folder;
        QByteArray bytes = readFileBytes(folder.path);
        bytes[at] = '\xFF';
        ASSERT_TRUE(writeFileBytes(folder.path, bytes));
        expectUnreadable(folder.dir, folder.path, xls::ErrorCode::Corrupt);
        // expectUnreadable has already checked that the lock was given up, so opening again is
        // allowed. This open is only for the message text.
        auto opened = WorkbookSession::open(folder.path, withPassword());
        ASSERT_FALSE(opened);
        EXPECT_EQ(sessionErrorText(opened.error()), s("Il file ") + folder.path + s(" è danneggiato e non si può leggere."));
    }
}

TEST(SessionSave, RefusedContentLeavesTheFileAndNoTemporaryBehind)
{
    ArchiveFolder folder;
    const QByteArray before = readFileBytes(folder.path);
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    // A normal edit first, so the session is modified before the save fails.
    session->workbook().sheet(s("Entrata"))->setNumber(2, 1, 1);
    // A name the file format cannot hold, put in behind the model's back.
    session->workbook().data().sheets[1].name = s("Usc:ita");

    // The save is expected to fail before the workbook file is touched, with cause InvalidContent.
    auto saved = session->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SessionError::Kind::SaveFailed);
    EXPECT_EQ(saved.error().cause.code, xls::ErrorCode::InvalidContent);
    EXPECT_EQ(saved.error().path, folder.path);
    EXPECT_EQ(readFileBytes(folder.path), before);
    // Only our lock is left, so the temporary file was never created or was removed.
    EXPECT_EQ(strayFiles(folder.dir), QStringList{s(".~lock.Protocollo.xls#")});
    // A failed save leaves the model modified and the session open, so the user can correct the
    // problem and try again.
    EXPECT_TRUE(session->workbook().isModified());
    EXPECT_TRUE(session->isOpen());

    // Put right, the same session saves.
    session->workbook().data().sheets[1].name = s("Uscita");
    auto retried = session->save();
    ASSERT_TRUE(retried) << sessionErrorText(retried.error()).toStdString();
    auto read = readBack(folder.path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->workbook.sheets[1].name, s("Uscita"));
    EXPECT_TRUE(cellListing(read->workbook).contains(s("Entrata\tA2\tnumber\t1\n")));
}

// The disk fills up halfway through the file (a file size limit stands in
// for it): the save fails with the system's error, the workbook stays as it
// was, no temporary file is left, and the next save, with room, lands.
TEST(SessionSave, AWriteCutShortLeavesTheWorkbookAsItWas)
{
    ArchiveFolder folder;
    const QByteArray before = readFileBytes(folder.path);
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    // Adds text so the new file is larger than the old one.
    session->workbook().sheet(s("Entrata"))->setText(2, 5, s("Oggetto che non trova posto"));

    ::signal(SIGXFSZ, SIG_IGN);
    rlimit room{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &room), 0);
    rlimit full = room;
    // The limit is half the current size. For a 20 KiB file, only the first 10 KiB of the new file
    // can be written.
    full.rlim_cur = rlim_t(before.size() / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    auto saved = session->save();
    ::setrlimit(RLIMIT_FSIZE, &room);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SessionError::Kind::SaveFailed);
    // The system's errno is passed through unchanged in systemError.
    EXPECT_EQ(saved.error().systemError, EFBIG);
    EXPECT_EQ(readFileBytes(folder.path), before);
    EXPECT_EQ(strayFiles(folder.dir), QStringList{s(".~lock.Protocollo.xls#")});
    EXPECT_TRUE(session->workbook().isModified());

    // Once the limit is lifted, the same session saves without being reopened.
    auto retried = session->save();
    ASSERT_TRUE(retried) << sessionErrorText(retried.error()).toStdString();
    auto read = readBack(folder.path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(cellListing(read->workbook).contains(s("Entrata\tE2\ttext\tOggetto che non trova posto\n")));
}

TEST(SessionSave, FailedRenameRemovesTheTemporaryFile)
{
    // The target is a folder that is not empty: the temporary file is written
    // and checked, then the rename fails (for root as well).
    TempDir dir;
    const QString target = dir.filePath(s("Protocollo.xls"));
    // mkpath creates both the folder and a subfolder inside it, so the target is a folder that is
    // not empty.
    ASSERT_TRUE(QDir(dir.path()).mkpath(s("Protocollo.xls/Prot")));
    Workbook book = layout::createArchive(s("admin"), s("admin"));

    auto saved = saveWorkbookFile(book.data(), target, withPassword());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SessionError::Kind::SaveFailed);
    EXPECT_NE(saved.error().systemError, 0);
    // Only the folder is left in dir, so the checked temporary file was removed after the rename
    // failed.
    EXPECT_EQ(dir.entries(), QStringList{s("Protocollo.xls")});
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(QFileInfo(target + s("/Prot")).isDir());
}

TEST(SessionSave, MissingFolderFails)
{
    TempDir dir;
    Workbook book = layout::createArchive(s("admin"), s("admin"));
    // The parent folder does not exist, so the save fails before anything is written.
    auto saved = saveWorkbookFile(book.data(), dir.filePath(s("non-esiste/Protocollo.xls")), withPassword());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SessionError::Kind::SaveFailed);
    // Nothing is created inside dir: not the missing folder and not a temporary file.
    EXPECT_EQ(dir.entries(), QStringList());
}

TEST(SessionSave, SavingReplacesAndKeepsTheFileMode)
{
    ArchiveFolder folder;
    // Sets the mode to 0640, read and write for the owner and read for the group.
    ASSERT_TRUE(QFile::setPermissions(folder.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    session->workbook().sheet(s("Uscita"))->setText(2, 6, s("Agenzia delle Entrate"));
    ASSERT_TRUE(session->save());
    // Masks the bits that matter. The mode must still be 0640 after the save, with no group write
    // and no read for others.
    EXPECT_EQ(QFileInfo(folder.path).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                      | QFileDevice::WriteGroup | QFileDevice::ReadOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

TEST(SessionSave, FirstSaveOfAFileWithDroppedContentKeepsTheOriginalOnce)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    // This fixture holds content the reader drops, formulas among it, so the first save must keep
    // the original file.
    ASSERT_TRUE(quadrilo::testsupport::copyFile(fixturePath(s("xls/dates-1900-macexcel.xls")), path));
    const QByteArray original = readFileBytes(path);

    // Not encrypted: any password opens it.
    auto session = openOrFail(path, withPassword());
    ASSERT_TRUE(session);
    EXPECT_TRUE(xls::hasAny(session->droppedContent(), xls::DroppedContent::Formulas));
    const QString listing = cellListing(session->workbook().data());

    // Dates taken before and after the save, so the test still passes if the save happens across
    // midnight.
    const QString dayBefore = QDate::currentDate().toString(s("yyyyMMdd"));
    auto first = session->save();
    const QString dayAfter = QDate::currentDate().toString(s("yyyyMMdd"));
    ASSERT_TRUE(first) << sessionErrorText(first.error()).toStdString();
    // Path of the copy the first save made of the file as it was on disk.
    const QString kept = first->keptOriginal;
    ASSERT_FALSE(kept.isEmpty());
    const QFileInfo keptInfo(kept);
    EXPECT_EQ(keptInfo.absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_TRUE(keptInfo.fileName().startsWith(s("Protocollo"))) << kept.toStdString();
    EXPECT_TRUE(keptInfo.fileName().endsWith(s(".xls"))) << kept.toStdString();
    EXPECT_TRUE(keptInfo.fileName().contains(dayBefore) || keptInfo.fileName().contains(dayAfter)) << kept.toStdString();
    EXPECT_EQ(readFileBytes(kept), original);
    // The kept copy is readable by its owner only.
    EXPECT_EQ(quadrilo::testsupport::fileMode(kept), 0600);

    // The workbook itself is now ours: encrypted, same values.
    auto read = readBack(path);
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(cellListing(read->workbook), listing);
    // The workbook now differs from the original because it was saved again, encrypted with the
    // session password.
    EXPECT_NE(readFileBytes(path), original);

    session->workbook().sheetAt(0)->setText(20, 1, s("aggiunta"));
    auto second = session->save();
    ASSERT_TRUE(second);
    // The second save keeps no new copy. The copy from the first save is not touched.
    EXPECT_TRUE(second->keptOriginal.isEmpty());
    QStringList copies = strayFiles(dir);
    copies.removeOne(s(".~lock.Protocollo.xls#"));
    // Apart from our lock, exactly one kept copy lies in the folder.
    EXPECT_EQ(copies, QStringList{keptInfo.fileName()});
    EXPECT_EQ(readFileBytes(kept), original);
}

TEST(SessionSave, FileWithoutDroppedContentKeepsNoCopy)
{
    ArchiveFolder folder;
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    auto saved = session->save();
    ASSERT_TRUE(saved);
    // A file read without dropping anything gets no kept copy, even on its first save.
    EXPECT_TRUE(saved->keptOriginal.isEmpty());
    session->close();
    EXPECT_EQ(strayFiles(folder.dir), QStringList());
}

// --- Messages ----------------------------------------------------------------

TEST(SessionErrorTexts, SayWhatHappenedInItalian)
{
    const QString path = s("archivio/Protocollo.xls");
    // A SessionError built by hand, with the kind, errno and cause changed step by step. The path
    // is put into each message.
    SessionError error;
    error.path = path;

    error.kind = SessionError::Kind::InUse;
    EXPECT_EQ(sessionErrorText(error), s("Il file archivio/Protocollo.xls è già aperto da un altro programma."));
    error.kind = SessionError::Kind::Missing;
    EXPECT_EQ(sessionErrorText(error), s("Il file archivio/Protocollo.xls non è stato trovato."));
    error.kind = SessionError::Kind::SaveFailed;
    // For SaveFailed, the message says the previous file was left intact and adds the Italian text
    // for the errno.
    error.systemError = ENOSPC;
    EXPECT_EQ(sessionErrorText(error),
              s("Il salvataggio del file archivio/Protocollo.xls non è riuscito; il file precedente è rimasto intatto. "
                "Motivo: spazio esaurito sul disco."));
    error.kind = SessionError::Kind::LockFailed;
    error.systemError = EACCES;
    // For LockFailed, the message adds the errno text after a colon.
    EXPECT_EQ(sessionErrorText(error), s("Impossibile riservare il file archivio/Protocollo.xls: permesso negato."));
    EXPECT_EQ(systemErrorText(EPERM), s("operazione non permessa"));
    error.kind = SessionError::Kind::ReadOnly;
    EXPECT_EQ(sessionErrorText(error), s("Il file archivio/Protocollo.xls è in sola lettura."));

    // Builds an xls::Error for a given code. The detail text does not appear in any of the
    // messages checked.
    const auto cause = [](xls::ErrorCode code) { return xls::Error::make(code, "detail"); };
    EXPECT_EQ(readErrorText(cause(xls::ErrorCode::WrongPassword), path),
              s("La password del file archivio/Protocollo.xls non è corretta."));
    EXPECT_EQ(readErrorText(cause(xls::ErrorCode::OfficeOpenXml), path),
              s("Il file archivio/Protocollo.xls è nel formato .xlsx: occorre salvarlo come "
                "\"Cartella di lavoro di Excel 97-2003\" (.xls)."));
    EXPECT_EQ(readErrorText(cause(xls::ErrorCode::UnsupportedVersion), path),
              s("Il file archivio/Protocollo.xls è nel formato di Excel 95 o precedente: occorre salvarlo come "
                "\"Cartella di lavoro di Excel 97-2003\" (.xls)."));

    // Unreadable speaks of the cause.
    error.kind = SessionError::Kind::Unreadable;
    error.cause = cause(xls::ErrorCode::WrongPassword);
    EXPECT_EQ(sessionErrorText(error), s("La password del file archivio/Protocollo.xls non è corretta."));
}

TEST(SessionErrorTexts, NameTheFileOfTheFailedOpen)
{
    ArchiveFolder folder("altra-password");
    auto opened = WorkbookSession::open(folder.path, withPassword());
    ASSERT_FALSE(opened);
    // The path the open failed on is put into the message for both a wrong password and a missing
    // file.
    EXPECT_EQ(sessionErrorText(opened.error()), s("La password del file ") + folder.path + s(" non è corretta."));

    TempDir dir;
    const QString missing = dir.filePath(s("Protocollo.xls"));
    auto none = WorkbookSession::open(missing, withPassword());
    ASSERT_FALSE(none);
    EXPECT_EQ(sessionErrorText(none.error()), s("Il file ") + missing + s(" non è stato trovato."));
}

// --- Locks left behind, links, protected files, leftovers ---------------------

// A LibreOffice lock of this computer is decided by the workbook itself: a
// process that has it open holds it, whatever else runs; when a LibreOffice
// runs whose files cannot be seen, the holder is unsure.
TEST(SessionLock, ALockOfThisComputerIsHeldByAProcessThatHasTheWorkbookOpen)
{
    // Kept alive for the whole test. The nested one in the block below, built with true, applies
    // only inside that block.
    const quadrilo::testsupport::OwnProcessesOnly probe;
    ArchiveFolder folder;
    // Another program's lock line with this machine's host name. Whether it counts as held depends
    // on whether some process has the workbook open.
    const QByteArray libreOffice = ",anna," + QSysInfo::machineHostName().toUtf8() + ",08.12.2026 10:00,file:///home/anna;";
    ASSERT_TRUE(writeFileBytes(folder.lockPath, libreOffice));

    QProcess holder;
    // The sleeping child has the workbook as its standard input, so it keeps a descriptor open on
    // it.
    holder.setStandardInputFile(folder.path);   // open as LibreOffice keeps a document open
    holder.start(s("sleep"), {s("30")});
    ASSERT_TRUE(holder.waitForStarted());
    EXPECT_EQ(FileLock::holder(folder.path).state, LockHolder::State::Held);
    SessionOptions takeOver = withPassword();
    takeOver.takeOverStaleLock = true;
    // Even with takeOverStaleLock set, a lock whose workbook is open in another process is
    // refused.
    EXPECT_FALSE(WorkbookSession::open(folder.path, takeOver));
    holder.kill();
    holder.waitForFinished();
    // Once the child has exited, nothing has the workbook open and the same lock becomes Stale.
    EXPECT_EQ(FileLock::holder(folder.path).state, LockHolder::State::Stale);

    {
        const quadrilo::testsupport::OwnProcessesOnly otherUsersOffice(true);
        // While this probe is in force, holder reports Unsure. Reading the state does not change
        // the lock file.
        EXPECT_EQ(FileLock::holder(folder.path).state, LockHolder::State::Unsure);
        EXPECT_EQ(readFileBytes(folder.lockPath), libreOffice);
    }

    // Its lock file deleted, the workbook is still held by the process that has it open.
    ASSERT_TRUE(QFile::remove(folder.lockPath));
    holder.start(s("sleep"), {s("30")});
    ASSERT_TRUE(holder.waitForStarted());
    EXPECT_EQ(FileLock::holder(folder.path).state, LockHolder::State::Held);
    EXPECT_FALSE(WorkbookSession::open(folder.path, withPassword()));
    holder.kill();
    holder.waitForFinished();
    // The temporary session is destroyed at the end of this statement, which removes its lock
    // again.
    EXPECT_TRUE(WorkbookSession::open(folder.path, withPassword()));
}

TEST(SessionLock, LibreOfficeLockOfThisMachineThatNothingHoldsIsStaleAndTakenOverOnlyWhenAsked)
{
    const quadrilo::testsupport::OwnProcessesOnly probe;
    ArchiveFolder folder;
    // LibreOffice writes: full name, user, host, time, profile.
    const QByteArray libreOffice = ",anna," + QSysInfo::machineHostName().toUtf8() + ",08.12.2026 10:00,file:///home/anna;";
    ASSERT_TRUE(writeFileBytes(folder.lockPath, libreOffice));
    // User and since come from the second and fourth comma-separated fields of the line.
    const LockHolder stale = FileLock::holder(folder.path);
    EXPECT_EQ(stale.state, LockHolder::State::Stale);
    EXPECT_EQ(stale.user, s("anna"));
    EXPECT_EQ(stale.since, s("08.12.2026 10:00"));

    // A stale lock from another program is not taken over unless the options ask for it, and it
    // stays exactly as written.
    auto refused = WorkbookSession::open(folder.path, withPassword());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SessionError::Kind::InUse);
    EXPECT_EQ(readFileBytes(folder.lockPath), libreOffice);

    SessionOptions takeOver = withPassword();
    takeOver.takeOverStaleLock = true;
    // With takeOverStaleLock set, the open succeeds and our own lock line replaces the other one.
    auto session = openOrFail(folder.path, takeOver);
    ASSERT_TRUE(session);
    EXPECT_TRUE(readFileBytes(folder.lockPath).startsWith("Quadrilo,"));

    // While we hold it, another program is told who holds it.
    const LockHolder live = FileLock::holder(folder.path);
    EXPECT_EQ(live.state, LockHolder::State::Held);
    EXPECT_EQ(live.host, QSysInfo::machineHostName());
    EXPECT_FALSE(live.since.isEmpty());
    session->close();

    // Another computer's lock cannot be proven gone: it stays held.
    const QByteArray elsewhere = ",Anna Rossi,anna,altro-pc,08.12.2026 10:00,file:///home/anna;";
    ASSERT_TRUE(writeFileBytes(folder.lockPath, elsewhere));
    const LockHolder remote = FileLock::holder(folder.path);
    EXPECT_EQ(remote.state, LockHolder::State::Held);
    EXPECT_EQ(remote.user, s("Anna Rossi"));
    // Even with takeOverStaleLock set, a lock from another computer is neither taken over nor
    // changed.
    EXPECT_FALSE(WorkbookSession::open(folder.path, takeOver));
    EXPECT_EQ(readFileBytes(folder.lockPath), elsewhere);
}

TEST(SessionLock, WorkbookReachedThroughLinksIsLockedAndSavedWhereItIs)
{
    ArchiveFolder folder;
    TempDir other;
    const QString link = other.filePath(s("Protocollo.xls"));
    // A symbolic link to the real workbook, placed in another folder.
    ASSERT_TRUE(QFile::link(folder.path, link));

    auto session = openOrFail(link);
    ASSERT_TRUE(session);
    // The session follows the link, so the lock goes beside the target, and opening the target
    // path directly is refused.
    EXPECT_TRUE(QFileInfo::exists(folder.lockPath)) << "the lock stands beside the real file";
    EXPECT_TRUE(WorkbookSession::isFileInUse(folder.path));
    EXPECT_FALSE(WorkbookSession::open(folder.path, withPassword()));

    session->workbook().sheet(s("Entrata"))->setText(2, 7, s("tramite collegamento"));
    ASSERT_TRUE(session->save());
    // The save replaces the target file and does not replace the link with a regular file.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    auto read = readBack(folder.path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(cellListing(read->workbook).contains(s("Entrata\tG2\ttext\ttramite collegamento\n")));
    session->close();
    // Only the link is left in the link's folder, so no lock or temporary file was ever put there.
    EXPECT_EQ(other.entries(), QStringList{s("Protocollo.xls")});
}

TEST(SessionOpen, ReadOnlyWorkbookIsRefusedUntouched)
{
    ArchiveFolder folder;
    // Sets the mode to 0444, read-only for everyone.
    ASSERT_TRUE(QFile::setPermissions(folder.path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QByteArray before = readFileBytes(folder.path);
    auto opened = WorkbookSession::open(folder.path, withPassword());
    ASSERT_FALSE(opened);
    // The file is refused before any lock is taken, so nothing is left in the folder.
    EXPECT_EQ(opened.error().kind, SessionError::Kind::ReadOnly);
    EXPECT_EQ(readFileBytes(folder.path), before);
    EXPECT_EQ(strayFiles(folder.dir), QStringList());
}

TEST(SessionOpen, TemporaryFilesOfACutOffSaveAreRemoved)
{
    ArchiveFolder folder;
    const QByteArray workbook = readFileBytes(folder.path);
    // Six files are planted beside the workbook. After one open and close, only the two hidden
    // ones that hold workbook bytes and end in the save-style suffixes are gone. A hidden copy
    // named .backup, hidden files that are not workbooks, and a name that is not hidden are all
    // kept.
    ASSERT_TRUE(writeFileBytes(folder.dir.filePath(s(".Protocollo.xls.salvataggio-a1B2c3")), workbook));
    ASSERT_TRUE(writeFileBytes(folder.dir.filePath(s(".Protocollo.xls.a1B2c3")), workbook));   // an earlier version's
    ASSERT_TRUE(writeFileBytes(folder.dir.filePath(s(".Protocollo.xls.backup")), workbook));   // a user's copy
    ASSERT_TRUE(writeFileBytes(folder.dir.filePath(s(".Protocollo.xls.note")), "not ours"));
    ASSERT_TRUE(writeFileBytes(folder.dir.filePath(s(".Protocollo.xls.x1Y2z3")), "not a workbook"));
    ASSERT_TRUE(writeFileBytes(folder.dir.filePath(s("Protocollo.xls.a1B2c3")), "not hidden: not ours"));
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    session->close();
    QStringList left = strayFiles(folder.dir);
    left.sort();
    EXPECT_EQ(left, (QStringList{s(".Protocollo.xls.backup"), s(".Protocollo.xls.note"), s(".Protocollo.xls.x1Y2z3"),
                                 s("Protocollo.xls.a1B2c3")}));
}

// The file a fresh writer makes of a workbook, and what a save would mean it to hold.
std::pair<QByteArray, detail::MeantFile> writtenFileOf(const xls::Workbook& book)
{
    // Streams the written file in pieces, building the byte copy and the digest in the same pass.
    // Returning true from the callback lets writing go on.
    xls::WorkbookWriter writer;
    auto planned = writer.write(book);
    EXPECT_TRUE(planned);
    QByteArray bytes;
    detail::FileDigest digest;
    EXPECT_TRUE(planned->writeFile([&](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
        digest.add(piece);
        return true;
    }));
    // The digest and size of what was meant to be written. The last two fields are left empty.
    return {bytes, detail::MeantFile{digest.value(), planned->size(), {}, {}}};
}

TEST(SessionSave, CheckOfTheWrittenFileCatchesAFlippedByteAndAChangedFormat)
{
    TempDir dir;
    const QString path = dir.filePath(s("scritto.xls"));
    Workbook book = layout::createArchive(s("admin"), s("admin"));
    book.sheet(s("Entrata"))->setDate(2, 2, QDate(2026, 12, 7));
    const auto [bytes, meant] = writtenFileOf(book.data());
    xls::Error cause;

    ASSERT_TRUE(writeFileBytes(path, bytes));
    // The unchanged bytes match what was meant, so the check returns no message.
    EXPECT_EQ(detail::checkWrittenFile(book.data(), path, meant, {}, cause), std::nullopt);

    QByteArray flipped = bytes;
    // Flips the lowest bit of the middle byte. For example 0x41 becomes 0x40, and the digest no
    // longer matches.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    ASSERT_TRUE(writeFileBytes(path, flipped));
    EXPECT_EQ(detail::checkWrittenFile(book.data(), path, meant, {}, cause),
              s("il file scritto sul disco non corrisponde a quanto doveva essere scritto"));

    // Written as a plain number where the model holds a date: the values are
    // equal, the formats are not.
    Workbook plain = layout::createArchive(s("admin"), s("admin"));
    // Stores the date's number as a plain number, so the other file holds the same value with a
    // different format.
    plain.sheet(s("Entrata"))->setNumber(2, 2, book.sheet(s("Entrata"))->value(2, 2).number());
    const auto [otherBytes, otherMeant] = writtenFileOf(plain.data());
    ASSERT_TRUE(writeFileBytes(path, otherBytes));
    // Checked against the model that holds the date. The digest matches its own file, so only the
    // cell-by-cell comparison can find the difference.
    const auto difference = detail::checkWrittenFile(book.data(), path, otherMeant, {}, cause);
    ASSERT_NE(difference, std::nullopt);
    // The message names the sheet, the row and the column, counted from 1.
    EXPECT_TRUE(difference->contains(s("Entrata, riga 2, colonna 2"))) << difference->toStdString();
}

// --- Backups -----------------------------------------------------------------

TEST(Backups, ThirtyDaysAndTheFirstOfEachOfTwelveMonthsAreKept)
{
    // A restore copy and a file that is not a backup are in the list as well. Neither may ever be
    // pruned.
    QStringList names{s("Protocollo-20261209-101500-prima-del-ripristino.xls"), s("appunti.txt")};
    const QDate today(2026, 12, 9);
    // 401 days ending today, weekends skipped, each given the daily name for that day.
    for (QDate day = today.addDays(-400); day <= today; day = day.addDays(1))
        if (day.dayOfWeek() <= 5)   // office days only
            names << dailyBackupName(day);
    const QStringList pruned = backupsToPrune(names, today);
    QStringList kept;
    for (const QString& name : names)
        if (!pruned.contains(name) && name.startsWith(s("Protocollo-2")) && name.size() == 23)
            kept << name;
    // 30 office days go back to 28 October; before them, the first office day of each month from January.
    EXPECT_EQ(kept.size(), 30 + 10);
    EXPECT_TRUE(kept.contains(s("Protocollo-20261209.xls")));
    EXPECT_TRUE(kept.contains(s("Protocollo-20260101.xls")));
    // The second office day of a month outside the 30 newest is pruned. Only the first of each
    // month is kept.
    EXPECT_FALSE(kept.contains(s("Protocollo-20260102.xls")));
    EXPECT_TRUE(kept.contains(s("Protocollo-20260901.xls")));
    EXPECT_FALSE(kept.contains(s("Protocollo-20251201.xls"))) << "thirteen months back";
    EXPECT_FALSE(pruned.contains(s("appunti.txt")));
    EXPECT_FALSE(pruned.contains(s("Protocollo-20261209-101500-prima-del-ripristino.xls")));
}

TEST(Backups, ARestoreIsRefusedWhileTheWorkbookIsHeldAndKeepsTheReplacedOne)
{
    // Confirmation callback that always agrees. It is used where no question is expected to decide
    // the result.
    const auto yes = [] { return true; };
    ArchiveFolder folder;
    TempDir elsewhere;
    const QString copy = elsewhere.filePath(s("Protocollo-20261201.xls"));
    ASSERT_TRUE(quadrilo::testsupport::copyFile(folder.path, copy));
    {
        auto session = openOrFail(folder.path);
        session->workbook().sheet(s("Entrata"))->setText(2, 7, s("dopo la copia"));
        ASSERT_TRUE(session->save());
        const QByteArray current = readFileBytes(folder.path);
        // The restore is attempted while the session is still open. It is refused as InUse and
        // leaves the saved file as it was.
        auto refused = restoreBackup(folder.dir.path(), copy, QDateTime(QDate(2026, 12, 9), QTime(10, 15)), yes);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, SessionError::Kind::InUse);
        EXPECT_EQ(readFileBytes(folder.path), current);
    }
    const QByteArray current = readFileBytes(folder.path);
    auto restored = restoreBackup(folder.dir.path(), copy, QDateTime(QDate(2026, 12, 9), QTime(10, 15)), yes);
    ASSERT_TRUE(restored) << sessionErrorText(restored.error()).toStdString();
    // The replaced workbook is saved into Backup with the restore date and time in its name.
    EXPECT_EQ(*restored, folder.dir.filePath(s("Backup/Protocollo-20261209-101500-prima-del-ripristino.xls")));
    EXPECT_EQ(readFileBytes(*restored), current);
    EXPECT_EQ(readFileBytes(folder.path), readFileBytes(copy));
    EXPECT_FALSE(QFileInfo::exists(FileLock::lockFilePath(folder.path)));
    // The copy of the replaced workbook gets its own SHA-256 file beside it.
    EXPECT_TRUE(QFileInfo::exists(*restored + s(".sha256")));

    ASSERT_TRUE(writeFileBytes(elsewhere.filePath(s("rotto.xls")), "not a workbook"));
    // A copy that is not a workbook is refused, and the workbook keeps the bytes from the restore
    // before.
    EXPECT_FALSE(restoreBackup(folder.dir.path(), elsewhere.filePath(s("rotto.xls")), QDateTime::currentDateTime(), yes));
    EXPECT_EQ(readFileBytes(folder.path), readFileBytes(copy));
}

// A copy is restored only as it was made: one bit changed since is refused;
// a copy without its checksum only when the user says so.
TEST(Backups, ACopyIsRestoredOnlyWhenItsChecksumAgrees)
{
    ArchiveFolder folder;
    // Makes the daily copy inside the Backup folder, with its SHA-256 file beside it.
    ASSERT_TRUE(makeDailyBackup(folder.path, folder.dir.path(), QDate(2026, 12, 1)));
    const QString copy = folder.dir.filePath(s("Backup/Protocollo-20261201.xls"));
    QByteArray bytes = readFileBytes(copy);
    const QByteArray original = bytes;
    {
        auto session = openOrFail(folder.path);
        session->workbook().sheet(s("Entrata"))->setText(2, 7, s("dopo la copia"));
        ASSERT_TRUE(session->save());
    }
    const QByteArray current = readFileBytes(folder.path);
    // Flips one bit in the byte 700 from the end, so the copy no longer matches its checksum.
    bytes[bytes.size() - 700] = static_cast<char>(bytes[bytes.size() - 700] ^ 0x04);
    ASSERT_TRUE(writeFileBytes(copy, bytes));
    bool asked = false;
    // The callback notes that it was called and agrees. A checksum that does not match is refused
    // without asking the user.
    auto altered = restoreBackup(folder.dir.path(), copy, QDateTime::currentDateTime(), [&] { return asked = true; });
    ASSERT_FALSE(altered);
    EXPECT_EQ(altered.error().kind, SessionError::Kind::Altered);
    EXPECT_EQ(sessionErrorText(altered.error()),
              s("La copia ") + copy + s(" non corrisponde alla sua impronta SHA-256 (") + copy
                  + s(".sha256): è stata danneggiata o modificata dopo essere stata fatta, e non viene ripristinata. "
                      "Scegliere la copia di un altro giorno."));
    EXPECT_FALSE(asked);
    EXPECT_EQ(readFileBytes(folder.path), current);

    ASSERT_TRUE(writeFileBytes(copy, original));
    ASSERT_TRUE(QFile::remove(copy + s(".sha256")));
    // Without a checksum file, the user is asked. This callback notes the call and answers no, so
    // the result is Declined and the workbook is not touched.
    auto declined = restoreBackup(folder.dir.path(), copy, QDateTime::currentDateTime(), [&] { return !(asked = true); });
    ASSERT_FALSE(declined);
    EXPECT_TRUE(asked);
    EXPECT_EQ(declined.error().kind, SessionError::Kind::Declined);
    EXPECT_EQ(readFileBytes(folder.path), current);
    // The same copy without a checksum is restored once the user agrees.
    ASSERT_TRUE(restoreBackup(folder.dir.path(), copy, QDateTime::currentDateTime(), [] { return true; }));
    EXPECT_EQ(readFileBytes(folder.path), original);
}

// Files that hold every password are their owner's alone; a workbook keeps
// the mode it was given.
TEST(SessionSave, NewWorkbooksAndCopiesAreReadableByTheirOwnerOnly)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    ASSERT_TRUE(saveWorkbookFile(layout::createArchive(s("admin"), s("admin")).data(), path, withPassword()));
    // A new file gets mode 0600.
    EXPECT_EQ(quadrilo::testsupport::fileMode(path), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    ASSERT_TRUE(saveWorkbookFile(layout::createArchive(s("admin"), s("admin")).data(), path, withPassword()));
    // Saving again over a file that already exists keeps the 0660 given to it, not 0600.
    EXPECT_EQ(quadrilo::testsupport::fileMode(path), 0660) << "a mode given is kept";
}

// Saves one after another copy the row blocks nobody wrote; whatever the
// edits touch (cells, styles, heights, deleted and sorted rows, direct access
// to the model), one to three of them before each save, the file must hold
// the model after every save.
TEST(SessionSave, SavesInARowKeepEveryEditWhateverRowsTheyTouch)
{
    ArchiveFolder folder;
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    // Handle to the Entrata sheet, used for every edit in the loop and for the row heights checked
    // after each save.
    auto entrata = *session->workbook().sheet(s("Entrata"));
    // Rows 2 to 400 filled, so the first save writes many row blocks for the later saves to copy.
    for (int row = 2; row <= 400; ++row) {
        entrata.setNumber(row, 1, row - 1);
        entrata.setText(row, 6, s("Mittente %1").arg(row % 37));
    }
    ASSERT_TRUE(session->save());

    // A fixed seed, so a failure can be repeated with the same sequence of edits.
    std::mt19937 random(4715);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int step = 0; step < 40; ++step) {
        // Between one and three edits per step: step % 3 + 1.
        for (int edit = 0; edit <= step % 3; ++edit) {
            // Rows can reach 450, beyond the 400 filled rows, so edits also land on empty rows.
            const int row = pick(2, 450);
            switch (pick(0, 7)) {
            case 0: entrata.setText(row, pick(1, 11), s("Testo nuovo %1").arg(step)); break;
            case 1: entrata.setNumber(row, pick(1, 11), step * 1.25); break;
            case 2: entrata.clear(row, pick(1, 11)); break;
            case 3: entrata.deleteRow(row); break;
            case 4: entrata.setRowHeight(row, 30); break;
            // Bold and sort cover ranges of 40 and 70 rows past the chosen row, so they span
            // blocks that nobody wrote.
            case 5: entrata.setBold(RangeRef{{row, 1}, {row + 40, 3}}, true); break;
            case 6: entrata.sort(RangeRef{{row, 1}, {row + 70, 11}}, 6, step % 2 == 0, false); break;
            case 7: {
                // Changes the model directly, without the sheet's methods. The vector is indexed
                // by row number and guarded by its size.
                auto& rows = session->workbook().data().sheets[0].rows;
                if (std::size_t(row) < rows.size())
                    rows[std::size_t(row)].cells.clear();
                break;
            }
            }
        }
        // Listing taken through the const overload, just before the save it is compared against.
        const QString listing = cellListing(std::as_const(session->workbook()).data());
        auto saved = session->save();
        ASSERT_TRUE(saved) << "step " << step << ": " << sessionErrorText(saved.error()).toStdString();
        xls::ReadOptions options;
        options.password = s(kPassword);
        auto onDisk = xls::readWorkbookFile(folder.path, options);
        ASSERT_TRUE(onDisk);
        ASSERT_EQ(cellListing(onDisk->workbook), listing) << "step " << step;
        Workbook written(std::move(onDisk->workbook));
        // Heights are checked up to row 460, beyond any row that was edited, so heights past the
        // last edit must match as well.
        for (int r = 1; r <= 460; ++r)
            ASSERT_EQ(written.sheet(s("Entrata"))->rowHeight(r), entrata.rowHeight(r)) << "step " << step << ", row " << r;
    }
}

// A text replaced or deleted (an old password) leaves nothing in the file,
// though the saves keep the shared strings of the rows nobody touched.
TEST(SessionSave, ReplacedAndDeletedTextsLeaveNothingInTheFile)
{
    ArchiveFolder folder;
    {
        // The first session writes the old password and a text, saves, and is destroyed at the end
        // of this block.
        auto session = openOrFail(folder.path);
        ASSERT_TRUE(session);
        auto varie = *session->workbook().sheet(s("Varie"));
        varie.setText(2, layout::varie::kUserPassword, s("VecchiaSegreta"));
        auto entrata = *session->workbook().sheet(s("Entrata"));
        entrata.setText(2, 6, s("Prefettura di Nessunluogo"));
        ASSERT_TRUE(session->save());
    }
    auto session = openOrFail(folder.path);
    ASSERT_TRUE(session);
    // Replaces the password, and deleteRow removes the row that holds the old text.
    session->workbook().sheet(s("Varie"))->setText(2, layout::varie::kUserPassword, s("NuovaSegreta1"));
    session->workbook().sheet(s("Entrata"))->deleteRow(2);
    ASSERT_TRUE(session->save());

    xls::ReadOptions options;
    options.password = s(kPassword);
    // keepRowBlocks makes the reader return the shared string table, so the file's strings can be
    // checked directly.
    options.keepRowBlocks = true;
    auto onDisk = xls::readWorkbookFile(folder.path, options);
    ASSERT_TRUE(onDisk && onDisk->rowBlocks);
    const auto& strings = onDisk->rowBlocks->sharedStrings;
    EXPECT_NE(std::find(strings.begin(), strings.end(), s("NuovaSegreta1")), strings.end());
    // Neither old string may be left in the table, even though saves keep the strings of rows
    // nobody touched.
    EXPECT_EQ(std::find(strings.begin(), strings.end(), s("VecchiaSegreta")), strings.end());
    EXPECT_EQ(std::find(strings.begin(), strings.end(), s("Prefettura di Nessunluogo")), strings.end());
}

// --- Registers read while the login window shows -----------------------------

namespace {

// An archive whose registers make a stream of a few MiB, saved with `password`.
struct LargeArchive {
    TempDir dir;
    QString path = dir.filePath(s("Protocollo.xls"));
    QString listing;

    explicit LargeArchive(const char* password)
    {
        Workbook book = layout::createArchive(s("admin"), s("admin"));
        for (const QString& name : {layout::kEntrata, layout::kUscita}) {
            auto sheet = *book.sheet(name);
            // 5999 rows on each of the two registers, each with four numbers and a text. This
            // makes the larger stream this test needs.
            for (int row = 2; row <= 6000; ++row) {
                for (int column = 1; column <= 4; ++column)
                    sheet.setNumber(row, column, row - column);
                // The text varies with row % 911 and the row number, so the shared string table
                // holds many different strings.
                sheet.setText(row, 6, s("%1 %2, pratica n. %3").arg(name).arg(row % 911).arg(row));
            }
        }
        // Listing of the model before the save. Reads of the file are compared against it.
        listing = cellListing(book.data());
        auto saved = saveWorkbookFile(book.data(), path, withPassword(password));
        EXPECT_TRUE(saved) << sessionErrorText(saved.error()).toStdString();
    }
};

SessionOptions usersAtOnce(const char* password)
{
    SessionOptions options = withPassword(password);
    // Only Varie is read while the open runs. The other sheets are left for later.
    options.readAtOnce = [](const QString& sheet) { return sheet == layout::kVarie; };
    return options;
}

} // namespace

TEST(SessionOpen, SheetsReadMeanwhileArriveWholeAndEditsMadeBeforeThemAreSaved)
{
    LargeArchive archive(kPassword);
    xls::ReadOptions options;
    options.password = s(kPassword);
    options.keepRowBlocks = true;
    auto whole = xls::readWorkbookFile(archive.path, options);
    // A read of everything at once returns row blocks and nothing to finish later.
    ASSERT_TRUE(whole && whole->rowBlocks && !whole->later);
    options.readAtOnce = [](const QString& sheet) { return sheet == layout::kVarie; };
    auto early = xls::readWorkbookFile(archive.path, options);
    // With readAtOnce set, the reader returns a later part and no row blocks yet.
    ASSERT_TRUE(early && early->later && !early->rowBlocks);
    const int varie = layout::sheetNames().indexOf(layout::kVarie);
    for (int i = 0; i < int(early->workbook.sheets.size()); ++i) {
        // The later part covers every sheet except Varie, and only Varie has rows so far.
        EXPECT_EQ(early->later->covers(std::size_t(i)), i != varie) << i;
        EXPECT_EQ(early->workbook.sheets[std::size_t(i)].rows.empty(), i != varie) << i;
    }
    xls::Workbook moved = std::move(early->workbook);   // the sheets go wherever the workbook went
    // finish fills in the moved workbook and returns row blocks equal to those of a read of
    // everything at once.
    auto blocks = early->later->finish(moved);
    ASSERT_TRUE(blocks && *blocks);
    EXPECT_EQ(cellListing(moved), archive.listing);
    EXPECT_EQ((*blocks)->blocks, whole->rowBlocks->blocks);
    EXPECT_EQ((*blocks)->textUses, whole->rowBlocks->textUses);
    EXPECT_EQ((*blocks)->sharedStrings, whole->rowBlocks->sharedStrings);

    // A user stamped before the registers are in is saved with them.
    auto session = openOrFail(archive.path, usersAtOnce(kPassword));
    ASSERT_TRUE(session);
    // An edit made before the registers have been read.
    session->workbook().sheet(layout::kVarie)->setText(3, 9, s("timbro"));
    ASSERT_TRUE(session->save());
    const QString expected = cellListing(std::as_const(session->workbook()).data());
    EXPECT_NE(expected, archive.listing);
    auto onDisk = readBack(archive.path);
    ASSERT_TRUE(onDisk);
    // The file on disk holds the registers together with the edit.
    EXPECT_EQ(cellListing(onDisk->workbook), expected);
}

// A register that turns out damaged after the open was told: nothing is
// ever written over the file.
TEST(SessionOpen, ARegisterFoundDamagedLaterStopsEverySave)
{
    LargeArchive archive("");
    QByteArray bytes = readFileBytes(archive.path);
    // A cell of Entrata pointing past the shared strings.
    const QByteArray labelSst("\xFD\x00\x0A\x00", 4);
    // The search starts a quarter of the way into the file, and the four bytes set below are
    // changed in place.
    const qsizetype at = bytes.indexOf(labelSst, bytes.size() / 4);
    ASSERT_GT(at, 0);
    for (int i = 10; i < 14; ++i)
        bytes[at + i] = '\xFF';
    ASSERT_TRUE(writeFileBytes(archive.path, bytes));

    // Without readAtOnce, the whole file is read during the open, so the damage is found at once
    // and the open fails as Corrupt.
    auto whole = WorkbookSession::open(archive.path, withPassword(""));   // read at once, it is refused at once
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().kind, SessionError::Kind::Unreadable);
    EXPECT_EQ(whole.error().cause.code, xls::ErrorCode::Corrupt);

    // With only Varie read at once, the open succeeds before the damaged register is reached.
    auto session = openOrFail(archive.path, usersAtOnce(""));
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->workbook().sheet(layout::kVarie)->data().rows.empty());   // the users are there
    // Reading the rest finds the damage and fails as Unreadable.
    auto read = session->finishReading();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, SessionError::Kind::Unreadable);
    session->workbook().sheet(layout::kVarie)->setText(3, 9, s("timbro"));
    // Every later save is refused with the same kind, even after an edit.
    auto saved = session->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SessionError::Kind::Unreadable);
    session->close();
    // After close, the file is byte for byte as damaged above, and no lock or temporary file is
    // left.
    EXPECT_EQ(readFileBytes(archive.path), bytes);
    EXPECT_TRUE(strayFiles(archive.dir).isEmpty());
}
