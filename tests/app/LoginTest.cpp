// The login window driven offscreen: the startup checks, the user list and
// the login check, with scripted message boxes.

#include "app/Form1.h"
#include "app/Form2.h"
#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "app/Form4.h"
#include "store/CellListing.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "support/FileUsersProbe.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Columns of the users table in Varie: login name, password, and the stamp of the last access.
constexpr int kLogin = layout::varie::kUserLogin;
constexpr int kPassword = layout::varie::kUserPassword;
constexpr int kAccess = layout::varie::kUserAccess;

// Each test writes Protocollo.xls into a fresh temporary folder, then starts a login window on it.
// The window gets scripted dialogs, a fixed clock, and fake printers and scanner.
class LoginTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Every test uses this one path. start() passes only the folder, so the window must find
        // the workbook by this name.
        workbookPath = folder.filePath(s("Protocollo.xls"));
    }

    void writeWorkbook(const store::Workbook& workbook) { writeArchive(workbook, workbookPath); }
    void writeDefaultWorkbook() { writeWorkbook(makeArchive()); }

    // A login window on the folder, its startup run.
    std::unique_ptr<Form2> start(bool expectStarted = true)
    {
        // The callback counts how many times the program is told to end. Tests read ended to tell
        // an ending apart from a window left open.
        auto form = std::make_unique<Form2>(ProgramSetup{dialogs, desktop, clock, printers, scanner, folder.path(), [this] { ++ended; }, {}, {}, {}});
        // Form_Load runs the startup checks and returns false when the start ends. expectStarted
        // lets the failure tests assert exactly that.
        const bool started = form->Form_Load();
        EXPECT_EQ(started, expectStarted);
        return form;
    }

    // Fills the editable user combo and the password field, then clicks Command1 as a user would.
    void login(Form2& form, const QString& user, const QString& password)
    {
        child<QComboBox>(form, "Combo1")->setEditText(user);
        child<QLineEdit>(form, "Text1")->setText(password);
        QTest::mouseClick(child<QPushButton>(form, "Command1"), Qt::LeftButton);
    }

    TempDir folder;
    QString workbookPath;
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    PdfPrinters printers;
    FakeScanner scanner;
    // Fixed at 8 December 2026 10:30:05. This time appears in access stamps such as
    // "mario08/12/2026 10:30:05" and in backup names such as Protocollo-20261208.xls.
    FixedClock clock{QDateTime(QDate(2026, 12, 8), QTime(10, 30, 5))};
    int ended = 0;
};

} // namespace

TEST_F(LoginTest, StartupCreatesTheAttachmentFolderAndListsTheUsers)
{
    store::Workbook workbook = makeArchive();
    auto varie = workbook.sheet(layout::kVarie);
    // A second user on row 3 must follow mario in the list, in row order.
    varie->setText(3, kLogin, s("lucia"));
    varie->setText(3, kPassword, s("x"));
    writeWorkbook(workbook);
    ASSERT_FALSE(QFileInfo::exists(folder.filePath(s("Prot"))));

    auto form = start();
    // Startup makes the missing Prot folder without showing any message.
    EXPECT_TRUE(QFileInfo(folder.filePath(s("Prot"))).isDir());
    EXPECT_TRUE(dialogs.boxes().empty());
    ASSERT_NE(form->session(), nullptr);
    EXPECT_TRUE(form->session()->isOpen());

    EXPECT_EQ(form->windowTitle(), s("Quadrilo versione 3.1 "));
    auto* users = child<QComboBox>(*form, "Combo1");
    ASSERT_EQ(users->count(), 2);
    EXPECT_EQ(users->itemText(0), s("mario"));
    EXPECT_EQ(users->itemText(1), s("lucia"));
    // The user field starts empty even though the list has entries.
    EXPECT_TRUE(users->currentText().isEmpty());
    EXPECT_TRUE(users->isEditable());
    auto* password = child<QLineEdit>(*form, "Text1");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The password field starts with five characters, shown masked.
    EXPECT_EQ(password->text().size(), 5);
    EXPECT_EQ(child<QPushButton>(*form, "Command1")->text(), s("&Entra"));
    EXPECT_EQ(child<QPushButton>(*form, "Command2")->text(), s("Annulla"));
    EXPECT_EQ(child<QCheckBox>(*form, "Check1")->text(), s("Leggi le novità di questa versione "));
    EXPECT_EQ(ended, 0);
}

TEST_F(LoginTest, AnExistingAttachmentFolderIsKept)
{
    writeDefaultWorkbook();
    // An existing Prot with a file in it must survive startup unchanged.
    ASSERT_TRUE(QDir(folder.path()).mkpath(s("Prot")));
    ASSERT_TRUE(writeFileBytes(folder.filePath(s("Prot/lettera.bmp")), "BM"));
    auto form = start();
    EXPECT_EQ(readFileBytes(folder.filePath(s("Prot/lettera.bmp"))), QByteArray("BM"));
}

TEST_F(LoginTest, AWorkbookInUseEndsTheStartBeforeOpening)
{
    writeDefaultWorkbook();
    auto other = openArchive(workbookPath);  // another program holds it
    ASSERT_NE(other, nullptr);
    const QByteArray before = readFileBytes(workbookPath);

    // The start ends before opening: one Stop box, no session, and the file's bytes unchanged.
    auto form = start(false);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const RecordedBox& box = dialogs.boxes()[0];
    EXPECT_EQ(box.title, s("Quadrilo"));
    EXPECT_EQ(box.icon, MessageIcon::Stop);
    // The known text first, then who holds it and since when.
    EXPECT_TRUE(box.text.startsWith(
        s("ERRORE: Risulta che il database Protocollo.xls è già aperto\n Occorre chiuderlo e  poi si potrà riaprire l'applicazione !"
          "\n\nIl file risulta aperto")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(s(" sul computer ") + QSysInfo::machineHostName() + s(" dal "))) << box.text.toStdString();
    EXPECT_EQ(form->session(), nullptr);
    EXPECT_EQ(readFileBytes(workbookPath), before);
}

TEST_F(LoginTest, AMissingWorkbookIsNamedWithItsFullPath)
{
    auto form = start(false);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // A missing workbook gives an untitled box with no icon, its lines parted by \r\n.
    EXPECT_EQ(dialogs.boxes()[0].title, QString());
    EXPECT_EQ(dialogs.boxes()[0].text, s("Impossibile eseguire il programma\r\nIl file ") + workbookPath
                                           + s(" non è stato trovato."));
    EXPECT_EQ(dialogs.boxes()[0].icon, MessageIcon::None);
    // The start ends before any folder or file is made.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(s("Prot")))) << "a start that ends makes nothing";
    EXPECT_FALSE(QFileInfo::exists(workbookPath));
}

TEST_F(LoginTest, AnUnreadableWorkbookIsReportedAndLeftUntouched)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    // A workbook saved with a password other than the program's gives the wrong-password case.
    store::SessionOptions otherPassword;
    otherPassword.password = s("altra");
    const QString wrongPasswordFile = folder.filePath(s("altra.xls"));
    ASSERT_TRUE(store::saveWorkbookFile(makeArchive().data(), wrongPasswordFile, otherPassword));

    const Case cases[] = {
        {"damaged", QByteArray(5000, 'x'), "non è una cartella di lavoro di Excel"},
        {"wrong password", readFileBytes(wrongPasswordFile), "La password del file"},
        {"xlsx", QByteArray("PK\x03\x04", 4) + QByteArray(600, '\0'), "nel formato .xlsx"},
    };
    // Each case rewrites the same path with bad bytes and starts anew. The box must name the path,
    // give the reason and say the file was not changed. Afterwards the bytes must be unchanged and
    // no lock left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        ASSERT_TRUE(writeFileBytes(workbookPath, c.bytes));
        auto form = start(false);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        const RecordedBox& box = dialogs.boxes()[0];
        EXPECT_EQ(box.title, s("Quadrilo"));
        EXPECT_EQ(box.icon, MessageIcon::Stop);
        EXPECT_TRUE(box.text.startsWith(s("ERRORE: Impossibile aprire il database ") + workbookPath + s("\n"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(s(c.reason))) << box.text.toStdString();
        EXPECT_TRUE(box.text.endsWith(s("Il file non è stato modificato; il programma si chiuderà.")));
        EXPECT_EQ(readFileBytes(workbookPath), c.bytes);
        EXPECT_FALSE(store::WorkbookSession::isFileInUse(workbookPath)) << "the lock must be released";
    }
}

// The registers of a large workbook are read while the window shows: one
// found damaged then is told at the login, and nothing is written.
TEST_F(LoginTest, ARegisterFoundDamagedAfterTheWindowShowedEndsTheLoginUntouched)
{
    store::Workbook workbook = makeArchive();
    auto entrata = workbook.sheet(layout::kEntrata);
    // 8999 rows of six columns make the workbook large enough that its registers are read after
    // the window shows.
    for (int row = 2; row <= 9000; ++row) {
        for (int column = 1; column <= 5; ++column)
            entrata->setNumber(row, column, row * column);
        entrata->setText(row, 6, s("Mittente %1").arg(row));
    }
    ASSERT_TRUE(store::saveWorkbookFile(workbook.data(), workbookPath, {}));   // no password: its cells can be reached
    QByteArray bytes = readFileBytes(workbookPath);
    const qsizetype at = bytes.indexOf(QByteArray("\xFD\x00\x0A\x00", 4), bytes.size() / 3);   // a cell past the strings
    ASSERT_GT(at, 0);
    // Overwriting four bytes ten past the found pattern damages one register cell, while the users
    // in Varie stay readable.
    bytes.replace(at + 10, 4, QByteArray(4, '\xFF'));
    ASSERT_TRUE(writeFileBytes(workbookPath, bytes));

    auto form = start();
    // The user list still loads its one user and no message shows yet; the damage is told only at
    // the login.
    EXPECT_EQ(child<QComboBox>(*form, "Combo1")->count(), 1);
    EXPECT_TRUE(dialogs.boxes().empty());
    login(*form, s("mario"), s("segreta"));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const RecordedBox& box = dialogs.boxes()[0];
    EXPECT_EQ(box.icon, MessageIcon::Stop);
    EXPECT_TRUE(box.text.startsWith(s("ERRORE: Impossibile aprire il database ") + workbookPath + s("\n"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(s("Il file non è stato modificato; il programma si chiuderà.")));
    // The program ends, no main window opens, and the damaged bytes stay as they were.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(form->mainWindow(), nullptr);
    EXPECT_EQ(readFileBytes(workbookPath), bytes);
    EXPECT_FALSE(store::WorkbookSession::isFileInUse(workbookPath));
}

TEST_F(LoginTest, AWorkbookWithoutTheProgramsSheetsIsRefused)
{
    store::Workbook workbook = makeArchive();
    // Renaming two sheets leaves the workbook readable but without Varie and Cliente. Both are
    // named in a single message.
    workbook.sheet(layout::kVarie)->rename(s("Varie vecchio"));
    workbook.sheet(layout::kCliente)->rename(s("Rubrica"));
    writeWorkbook(workbook);
    const QByteArray before = readFileBytes(workbookPath);
    auto form = start(false);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, s("ERRORE: Impossibile aprire il database ") + workbookPath
                                           + s("\nMancano i fogli: Cliente, Varie.\nIl file non è stato modificato; il programma si chiuderà."));
    EXPECT_EQ(dialogs.boxes()[0].icon, MessageIcon::Stop);
    EXPECT_EQ(readFileBytes(workbookPath), before);
    EXPECT_FALSE(store::WorkbookSession::isFileInUse(workbookPath));
}

TEST_F(LoginTest, AnEmptyN2LeavesTheListEmptyButLowerUsersStillLogIn)
{
    store::Workbook workbook = makeArchive();
    auto varie = workbook.sheet(layout::kVarie);
    // Row 2's login is cleared while row 5 holds anna. The list comes out empty, yet the login
    // check still finds row 5.
    varie->clear(2, kLogin);
    varie->setText(5, kLogin, s("anna"));
    varie->setText(5, kPassword, s("pw5"));
    writeWorkbook(workbook);

    auto form = start();
    EXPECT_EQ(child<QComboBox>(*form, "Combo1")->count(), 0);
    login(*form, s("anna"), s("pw5"));
    EXPECT_EQ(dialogs.texts(), QStringList{s("Utente Autorizzato")});
    ASSERT_NE(form->mainWindow(), nullptr);
    // On success, the access column of anna's row gets her login followed by the clock's date and
    // time.
    EXPECT_EQ(readArchive(workbookPath).sheet(layout::kVarie)->text(5, kAccess), s("anna08/12/2026 10:30:05"));
}

TEST_F(LoginTest, ASuccessfulLoginRecordsTheAccessAndShowsTheMainWindow)
{
    writeDefaultWorkbook();
    // Every cell is listed before the start and compared after the access stamp is blanked, which
    // proves the login changed only that one cell.
    const QString before = store::cellListing(readArchive(workbookPath).data());
    auto form = start();
    form->show();
    login(*form, s("mario"), s("segreta"));

    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::Message, s("Quadrilo"), s("Utente Autorizzato"), MessageIcon::None}));
    ASSERT_NE(form->mainWindow(), nullptr);
    EXPECT_TRUE(form->mainWindow()->isVisible());
    // The login window hides once the main window shows.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ended, 0);

    // Saved at once, before the main window prepares anything: only P2 changed.
    store::Workbook saved = readArchive(workbookPath);
    EXPECT_EQ(saved.sheet(layout::kVarie)->text(2, kAccess), s("mario08/12/2026 10:30:05"));
    saved.sheet(layout::kVarie)->setText(2, kAccess, QString());
    EXPECT_EQ(store::cellListing(saved.data()), before);
}

TEST_F(LoginTest, EnterInEitherFieldLogsIn)
{
    writeDefaultWorkbook();
    auto form = start();
    // The first case presses Return in the password field. The second sends keys to the combo box,
    // with the password already set, and presses Return there.
    child<QComboBox>(*form, "Combo1")->setEditText(s("mario"));
    auto* password = child<QLineEdit>(*form, "Text1");
    password->clear();
    QTest::keyClicks(password, s("segreta"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(dialogs.texts(), QStringList{s("Utente Autorizzato")});
    EXPECT_NE(form->mainWindow(), nullptr);

    // Destroying the first window before the second start releases the workbook for it.
    form.reset();
    dialogs.clear();
    auto second = start();
    child<QLineEdit>(*second, "Text1")->setText(s("segreta"));
    auto* user = child<QComboBox>(*second, "Combo1");
    // Keys reach the combo box, as the keyboard's do.
    QTest::keyClicks(user, s("mario"));
    QTest::keyClick(user, Qt::Key_Return);
    EXPECT_EQ(dialogs.texts(), QStringList{s("Utente Autorizzato")});
    EXPECT_NE(second->mainWindow(), nullptr);
}

TEST_F(LoginTest, AWrongPasswordEndsTheProgramWithoutSaving)
{
    writeDefaultWorkbook();
    const QByteArray before = readFileBytes(workbookPath);
    auto form = start();
    // Case matters in passwords: "Segreta" fails. The program ends, the session closes, and the
    // file and its lock are left as before.
    login(*form, s("mario"), s("Segreta"));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::Message, s("Quadrilo"), s("Utente - non - Autorizzato"), MessageIcon::None}));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(form->session()->isOpen());
    EXPECT_EQ(form->mainWindow(), nullptr);
    EXPECT_EQ(readFileBytes(workbookPath), before);
    EXPECT_FALSE(store::WorkbookSession::isFileInUse(workbookPath));
}

TEST_F(LoginTest, OnlyTheFirstRowOfALoginNameIsExamined)
{
    store::Workbook workbook = makeArchive();
    auto varie = workbook.sheet(layout::kVarie);
    // Row 3 repeats mario with another password. Only row 2, the first mario, is checked, so
    // "seconda" is refused.
    varie->setText(3, kLogin, s("mario"));
    varie->setText(3, kPassword, s("seconda"));
    writeWorkbook(workbook);
    auto form = start();
    login(*form, s("mario"), s("seconda"));
    EXPECT_EQ(dialogs.texts(), QStringList{s("Utente - non - Autorizzato")});
    EXPECT_EQ(ended, 1);
}

TEST_F(LoginTest, EmptyFieldsEndTheProgram)
{
    // Each case runs on a freshly written workbook with ended reset, and only one field empty.
    for (const auto& [user, password] : {std::pair{"mario", ""}, std::pair{"", "segreta"}}) {
        SCOPED_TRACE(user);
        writeDefaultWorkbook();
        const QByteArray before = readFileBytes(workbookPath);
        dialogs.clear();
        ended = 0;
        auto form = start();
        login(*form, s(user), s(password));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0],
                  (RecordedBox{Kind::Message, s("Quadrilo"),
                               s("I Campi - Utente- e -Password-  non possono essere vuoti, l'applicazione si chiuderà !"),
                               MessageIcon::Information}));
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(form->session()->isOpen());
        EXPECT_EQ(readFileBytes(workbookPath), before);
    }
}

TEST_F(LoginTest, AnUnknownLoginNameLeavesTheWindowOpenAsTyped)
{
    writeDefaultWorkbook();
    auto form = start();
    form->show();
    // An unknown login name shows no message and ends nothing; the window stays with what was
    // typed.
    login(*form, s("Mario"), s("segreta"));  // case matters
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(child<QComboBox>(*form, "Combo1")->currentText(), s("Mario"));
    EXPECT_EQ(child<QLineEdit>(*form, "Text1")->text(), s("segreta"));
    EXPECT_EQ(form->mainWindow(), nullptr);
}

TEST_F(LoginTest, ANumberInTheUsersTableNeverEqualsTypedText)
{
    store::Workbook workbook = makeArchive();
    auto varie = workbook.sheet(layout::kVarie);
    // Row 3's login and row 4's password are numbers. Typing "42" finds no user, and "1234" does
    // not match the number 1234, so rita is refused.
    varie->setNumber(3, kLogin, 42);
    varie->setText(3, kPassword, s("x"));
    varie->setText(4, kLogin, s("rita"));
    varie->setNumber(4, kPassword, 1234);
    writeWorkbook(workbook);

    auto form = start();
    login(*form, s("42"), s("x"));
    EXPECT_TRUE(dialogs.boxes().empty()) << "a number is no login name";
    login(*form, s("rita"), s("1234"));
    EXPECT_EQ(dialogs.texts(), QStringList{s("Utente - non - Autorizzato")});
}

TEST_F(LoginTest, AnnullaEndsWithoutSavingAndTheCloseBoxDoesNothing)
{
    writeDefaultWorkbook();
    const QByteArray before = readFileBytes(workbookPath);
    auto form = start();
    form->show();
    // close() returns false: the close box is refused and nothing ends. Only Command2 ends the
    // program, with no message and no save.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ended, 0);

    QTest::mouseClick(child<QPushButton>(*form, "Command2"), Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(form->session()->isOpen());
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(readFileBytes(workbookPath), before);
}

TEST_F(LoginTest, TheNotesBoxShowsTheNotesWithoutTheUsageRules)
{
    writeDefaultWorkbook();
    auto form = start();
    form->show();
    auto* box = child<QCheckBox>(*form, "Check1");
    Form4& notes = form->notesWindow();
    // The notes are hidden before each of the two clicks, so every click must show them again
    // whatever the checkbox's state.
    for (int click = 0; click < 2; ++click) {
        notes.hide();
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(notes.isVisible()) << "click " << click;
        EXPECT_TRUE(notes.usageRulesFrame()->isHidden());
    }
    EXPECT_EQ(notes.windowTitle(), s("Quadrilo ver.3.1"));
    EXPECT_TRUE(form->isVisible()) << "the login window stays usable";
    // A login hides the notes.
    login(*form, s("mario"), s("segreta"));
    EXPECT_FALSE(notes.isVisible());
}

TEST_F(LoginTest, TheHeaderRowIsNoLogin)
{
    writeDefaultWorkbook();
    const QByteArray before = readFileBytes(workbookPath);
    auto form = start();
    // Row 1 is the header, holding USERID and PWD. Typing them counts as an unknown user, with no
    // message and no ending.
    login(*form, s("USERID"), s("PWD"));
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(form->mainWindow(), nullptr);
    EXPECT_EQ(ended, 0);
    // Reading through the open session shows the header's access cell untouched in memory as well
    // as on disk.
    EXPECT_EQ(form->session()->workbook().sheet(layout::kVarie)->text(1, kAccess), s("Accesso"));
    EXPECT_EQ(readFileBytes(workbookPath), before);
}

TEST_F(LoginTest, ALockLeftOnThisComputerIsFreedOnlyWhenTheUserSaysSo)
{
    // The probe lives through the whole test. With it, the startup reports that no program on this
    // computer still uses the file.
    const OwnProcessesOnly probe;
    writeDefaultWorkbook();
    // The lock file's name and comma-separated fields follow LibreOffice's lock format. The
    // startup puts the user anna, this host and the time 10:00 into its question.
    const QString lockPath = folder.filePath(s(".~lock.Protocollo.xls#"));
    const QByteArray stale = ",anna," + QSysInfo::machineHostName().toUtf8() + ",08.12.2026 10:00,file:///home/anna;";
    ASSERT_TRUE(writeFileBytes(lockPath, stale));

    // Answering No ends the start, and the lock must stay as it was.
    dialogs.answerNo();
    auto refused = start(false);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].kind, Kind::YesNo);
    EXPECT_EQ(dialogs.boxes()[0].preset, DefaultAnswer::No);
    EXPECT_EQ(dialogs.boxes()[0].text,
              s("Risulta che il database Protocollo.xls è già aperto da anna sul computer ") + QSysInfo::machineHostName()
                  + s(" dal 08/12/2026 10:00, ma nessun programma di questo computer lo sta più usando: il programma che lo aveva "
                      "aperto si è chiuso senza liberarlo.\nVuoi liberarlo e aprire l'applicazione ?"));
    EXPECT_EQ(readFileBytes(lockPath), stale);

    // Another user's LibreOffice, whose files cannot be seen, may have it open: the user is told what to do.
    {
        // Built with true for this block only, the probe makes the question add the advice to
        // answer No and close LibreOffice.
        const OwnProcessesOnly otherUsersOffice(true);
        dialogs.clear();
        dialogs.answerNo();
        auto unsure = start(false);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].preset, DefaultAnswer::No);
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(
            s("Se in LibreOffice è aperto Protocollo.xls, rispondere No, chiudere LibreOffice e poi riaprire l'applicazione")))
            << dialogs.boxes()[0].text.toStdString();
        EXPECT_EQ(readFileBytes(lockPath), stale);
    }

    dialogs.clear();
    // Answering Yes frees the lock and lets the start go on; the lock is then rewritten as the
    // program's own.
    dialogs.answerYes();
    auto form = start();
    ASSERT_NE(form->session(), nullptr);
    EXPECT_TRUE(readFileBytes(lockPath).startsWith("Quadrilo,"));
}

TEST_F(LoginTest, AReadOnlyWorkbookEndsTheStartUntouched)
{
    writeDefaultWorkbook();
    // Owner and group may only read, so the start must end before anything is made.
    ASSERT_TRUE(QFile::setPermissions(workbookPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray before = readFileBytes(workbookPath);
    auto form = start(false);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, s("ERRORE: Il database ") + workbookPath
                                           + s(" è in sola lettura: il programma non potrebbe registrare nulla.\n"
                                               "Occorre renderlo modificabile e poi riaprire l'applicazione.\n"
                                               "Il file non è stato modificato; il programma si chiuderà."));
    EXPECT_EQ(readFileBytes(workbookPath), before);
    // Hidden files are listed too, so a lock file left behind would show; only the workbook may be
    // there.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("Protocollo.xls")});
}

TEST_F(LoginTest, TheDaysFirstStartKeepsTheWorkbookAsItFoundItOncePerDay)
{
    writeDefaultWorkbook();
    const QByteArray before = readFileBytes(workbookPath);
    // The backup name carries the fixed clock's day as year, month and day.
    const QString copy = folder.filePath(s("Backup/Protocollo-20261208.xls"));
    {
        auto form = start();
        EXPECT_EQ(readFileBytes(copy), before) << "the same encrypted bytes";
        login(*form, s("mario"), s("segreta"));   // the access is saved: the workbook changes
        ASSERT_NE(form->mainWindow(), nullptr);
    }
    // The login saved the access, so the workbook now differs from the copy.
    ASSERT_NE(readFileBytes(workbookPath), before);
    auto again = start();
    EXPECT_EQ(readFileBytes(copy), before) << "a second start that day makes none";
    // Exactly the copy and its checksum are there, nothing more.
    EXPECT_EQ(QDir(folder.filePath(s("Backup"))).entryList(QDir::Files),
              (QStringList{s("Protocollo-20261208.xls"), s("Protocollo-20261208.xls.sha256")}));
    // Its checksum, as sha256sum -c reads it; the copies are their owner's alone.
    EXPECT_EQ(readFileBytes(copy + s(".sha256")),
              QCryptographicHash::hash(before, QCryptographicHash::Sha256).toHex() + "  Protocollo-20261208.xls\n");
    // Mode 0600 lets only the owner read and write; 0700 also lets only the owner enter the
    // folder.
    EXPECT_EQ(fileMode(copy), 0600);
    EXPECT_EQ(fileMode(copy + s(".sha256")), 0600);
    EXPECT_EQ(fileMode(folder.filePath(s("Backup"))), 0700);
}

TEST_F(LoginTest, ABackupThatCannotBeWrittenIsToldAndTheWorkGoesOn)
{
    writeDefaultWorkbook();
    // A file named Backup blocks making the folder. The start warns and still opens the session.
    ASSERT_TRUE(writeFileBytes(folder.filePath(s("Backup")), "a file where the folder should be"));
    auto form = start();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s("ATTENZIONE: La copia di sicurezza di oggi"))) << dialogs.boxes()[0].text.toStdString();
    EXPECT_NE(form->session(), nullptr);
}

// A record changed with a spreadsheet program is named at the next login; a
// user with the users area's password accepts it into the history.
TEST_F(LoginTest, ChangesMadeOutsideTheProgramAreNamedAndMayBeAccepted)
{
    store::Workbook workbook = makeArchive();
    // The users area password is "area", the text later given to the input box.
    workbook.sheet(layout::kVarie)->setText(layout::kUsersPassword.row, layout::kUsersPassword.column, s("area"));
    auto entrata = *workbook.sheet(layout::kEntrata);
    entrata.setNumber(2, 1, 1);
    entrata.setText(2, 6, s("ALFA"));
    entrata.setText(2, 7, s("Oggetto registrato"));
    archive::WorkbookArchive store(workbook);
    // The insertion is recorded in the history with the first subject. Changing the subject
    // afterwards makes the register and the history disagree.
    archive::LegalRegister(store).recordInsertion({layout::RegisterKind::Entrata, 2}, s("mario"), clock.now());
    entrata.setText(2, 7, s("Oggetto cambiato"));
    writeWorkbook(workbook);

    auto form = start();
    form->show();
    // Scripted answers are used in order: Yes to the question, then "area" for the password input.
    dialogs.answerYes();
    dialogs.answerInput(s("area"));
    login(*form, s("mario"), s("segreta"));
    QStringList texts = dialogs.texts();
    // Five texts: the login message, the report, the question, the password input and the result.
    ASSERT_EQ(texts.size(), 5) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts[1], s("Lo storico del registro non corrisponde ai protocolli:\nIl protocollo 1 in Entrata è stato modificato fuori dal "
                          "programma: Oggetto «Oggetto registrato» → «Oggetto cambiato»\n\nQueste modifiche sono state fatte fuori dal "
                          "programma. Un utente con la Password di Accesso Area Utenti può accettarle nello storico a suo nome."));
    EXPECT_EQ(texts[2], s("Accettare le modifiche nello storico a nome di mario ?"));
    EXPECT_EQ(texts[4], s("Operazione eseguita: modifiche accettate nello storico"));
    store::Workbook saved = readArchive(workbookPath);
    archive::WorkbookArchive savedStore(saved);
    // After acceptance, verify() on the saved archive finds nothing, and the history ends with an
    // OutsideChange event.
    EXPECT_TRUE(archive::LegalRegister(savedStore).verify().empty());
    EXPECT_EQ(savedStore.history().back().event, archive::Event::OutsideChange);
    EXPECT_NE(form->mainWindow(), nullptr);
}

TEST_F(LoginTest, ARegisterNearTheEndOfItsSheetIsToldAtLogin)
{
    store::Workbook workbook = makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    // Rows 2 to 59001 hold 59000 protocols. An .xls sheet has 65536 rows, so 59001/65536 is about
    // 90.03%, and 65536 − 59001 leaves the 6535 rows named in the warning.
    for (int row = 2; row <= 59001; ++row)
        entrata.setNumber(row, layout::reg::kNumber, row - 1);
    auto uscita = *workbook.sheet(layout::kUscita);
    // Uscita stops at row 58900, below 90% of 65536 (58982.4), so only Entrata gets a warning.
    for (int row = 2; row <= 58900; ++row)   // nine tenths and a little less: nothing said
        uscita.setNumber(row, layout::reg::kNumber, row - 1);
    writeWorkbook(workbook);
    auto form = start();
    login(*form, s("mario"), s("segreta"));
    EXPECT_EQ(dialogs.boxes(), (std::vector<RecordedBox>{
                                   {Kind::Message, s("Quadrilo"), s("Utente Autorizzato"), MessageIcon::None},
                                   {Kind::Message, s("Quadrilo"),
                                    s("ATTENZIONE: il registro in Entrata ha occupato il 90% del suo foglio: restano 6.535 righe per i nuovi "
                                      "protocolli, poi in Entrata non si potrà più protocollare."),
                                    MessageIcon::Warning}}));
}

// In January the day's first start offers to close the year before; the
// users area's password lets it happen.
TEST_F(LoginTest, InJanuaryThePastYearMayBeClosedAtLogin)
{
    // 4 January 2027 is in January, and this is the day's first start.
    clock.time = QDateTime(QDate(2027, 1, 4), QTime(8, 30));
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kVarie)->setText(layout::kUsersPassword.row, layout::kUsersPassword.column, s("area"));
    auto entrata = *workbook.sheet(layout::kEntrata);
    for (int row = 2; row <= 4; ++row) {
        entrata.setNumber(row, layout::reg::kNumber, row - 1);
        // row / 4 is 0 for rows 2 and 3 and 1 for row 4, giving the years 2026, 2026 and 2027.
        entrata.setDate(row, layout::reg::kDate, QDate(2026 + row / 4, 12, 30));   // two of 2026, one of 2027
        entrata.setText(row, layout::reg::kSubject, s("Oggetto %1").arg(row));
    }
    writeWorkbook(workbook);

    auto form = start();
    dialogs.answerYes();
    // A wrong password refuses the closing, and nothing is written to Archivio.
    dialogs.answerInput(s("sbagliata"));
    login(*form, s("mario"), s("segreta"));
    EXPECT_EQ(dialogs.texts(), (QStringList{s("Utente Autorizzato"),
                                            s("Nei registri ci sono ancora i protocolli del 2026. Chiudere l'anno 2026 ?\nI suoi protocolli "
                                              "passeranno in Archivio/Protocollo-2026.xls, dove restano consultabili; i registri avranno di "
                                              "nuovo posto e si salveranno più in fretta."),
                                            s("Digita  la Password  di Accesso Area Utenti"), s("ERRORE: La Password  di Accesso è ERRATA")}));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(s("Archivio/Protocollo-2026.xls"))));

    dialogs.clear();
    form.reset();
    form = start();   // not the day's first start any more: nothing asked
    login(*form, s("mario"), s("segreta"));
    EXPECT_EQ(dialogs.texts(), QStringList{s("Utente Autorizzato")});

    QDir(folder.filePath(s("Backup"))).removeRecursively();   // as on the next day
    dialogs.clear();
    form.reset();
    form = start();
    dialogs.answerYes();
    dialogs.answerInput(s("area"));
    login(*form, s("mario"), s("segreta"));
    // Index 3 follows the login, the question and the password input. Rows 2 and 3 of Entrata are
    // moved, and none of Uscita.
    EXPECT_EQ(dialogs.texts().value(3), s("Anno 2026 chiuso: 2 protocolli in Entrata e 0 in Uscita spostati in Archivio/Protocollo-2026.xls."));
    // The moved protocols keep their rows in the year's archive, while the 2027 protocol moves up
    // to row 2 of the register.
    EXPECT_EQ(readArchive(folder.filePath(s("Archivio/Protocollo-2026.xls"))).sheet(layout::kEntrata)->text(3, layout::reg::kSubject), s("Oggetto 3"));
    EXPECT_EQ(readArchive(workbookPath).sheet(layout::kEntrata)->text(2, layout::reg::kSubject), s("Oggetto 4"));
}
