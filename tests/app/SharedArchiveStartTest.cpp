// The program started on the shared archive: two desks log in with the
// server's users and register in one register, each seeing the other's work.

#include "app/Form1.h"
#include "app/Form2.h"
#include "archive/AddressBook.h"
#include "archive/DatabaseArchive.h"
#include "archive/LookupLists.h"
#include "archive/Settings.h"
#include "archive/UserTable.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;

namespace {

// SetUp creates a shared archive on a private server with one user and password. It keeps the
// connection string in uri and a separate connection in look, so the tests can read the server
// directly rather than through the windows.
class SharedArchiveStartTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The ASSERT ends SetUp when no connection could be made, and every test relies on look
        // being set.
        look = newSharedArchive(server, s("mario"), s("segreta"), &uri);
        ASSERT_TRUE(look);
    }

    // Builds the login window from the fixture's fakes and the given archive address; the callback
    // counts program ends in ended. Form_Load's result is checked against expectStarted, and the
    // form is returned either way.
    std::unique_ptr<Form2> start(const QString& address, bool expectStarted = true)
    {
        auto form = std::make_unique<Form2>(ProgramSetup{dialogs, desktop, clock, printers, scanner, folder.path(), [this] { ++ended; }, {}, {}, address});
        EXPECT_EQ(form->Form_Load(), expectStarted);
        return form;
    }

    // Types the server's user and the given password, clicks Command1 and returns the main window
    // the login opened.
    Form1& logIn(Form2& form, const QString& password)
    {
        child<QComboBox>(form, "Combo1")->setEditText(s("mario"));
        child<QLineEdit>(form, "Text1")->setText(password);
        QTest::mouseClick(child<QPushButton>(form, "Command1"), Qt::LeftButton);
        EXPECT_NE(form.mainWindow(), nullptr);
        return *form.mainWindow();
    }

    // Fills the date, correspondent and subject on the protocol panel. The Yes answer is queued
    // before Command16 is clicked so the confirmation is accepted, and the last box must then be
    // the insert notice.
    void registerOne(Form1& desk, const QString& subject)
    {
        child<QLineEdit>(desk, "Text2")->setText(s("8/12/2026"));
        child<QLineEdit>(desk, "Text4")->setText(s("Regione"));
        child<QLineEdit>(desk, "Text5")->setText(subject);
        dialogs.answerYes();
        QTest::mouseClick(child<QPushButton>(desk, "Command16"), Qt::LeftButton);
        EXPECT_EQ(dialogs.boxes().back().text, s(" Protocollo inserito "));
    }

    // The number of rows in ListView1's model, used both in the checks and as the poll condition.
    static int listed(Form1& desk) { return child<QTreeView>(desk, "ListView1")->model()->rowCount(); }

    // Declared first, so it is destroyed last, after the look connection and the rest of the
    // fixture.
    PrivatePostgres server;
    QString uri;
    // The test's own connection, to look at the server.
    std::optional<archive::Database> look;
    TempDir folder;
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    PdfPrinters printers;
    FakeScanner scanner;
    // Fixed time; the login stores it in the user table, as the first test checks.
    FixedClock clock{QDateTime(QDate(2026, 12, 8), QTime(10, 30, 5))};
    int ended = 0;
};

} // namespace

// A wrong password first ends the program. Then two login windows on one archive each register one
// record, and each desk must see both.
TEST_F(SharedArchiveStartTest, TwoDesksLogInAndRegisterInOneRegister)
{
    auto refused = start(uri);
    // The user selector lists the single user created in SetUp.
    EXPECT_EQ(child<QComboBox>(*refused, "Combo1")->count(), 1);
    child<QComboBox>(*refused, "Combo1")->setEditText(s("mario"));
    child<QLineEdit>(*refused, "Text1")->setText(s("sbagliata"));
    QTest::mouseClick(child<QPushButton>(*refused, "Command1"), Qt::LeftButton);
    EXPECT_EQ(dialogs.boxes().back().text, s("Utente - non - Autorizzato"));
    EXPECT_EQ(ended, 1) << "a wrong password ends the program, as on a workbook";

    auto first = start(uri);
    Form1& one = logIn(*first, s("segreta"));
    auto second = start(uri);
    Form1& other = logIn(*second, s("segreta"));
    // Column 5 of the first user row holds the user's name followed by the fixed clock's date and
    // time, written at login.
    EXPECT_EQ(archive::sharedUserTable(*look)->rows().front().texts.value(5), s("mario08/12/2026 10:30:05"));

    one.findChild<QAction*>(s("MenuClienti"))->trigger();
    other.findChild<QAction*>(s("MenuClienti"))->trigger();
    registerOne(one, s("Circolare"));
    registerOne(other, s("Risposta"));
    // Polls until both desks list two rows; the expectations after it then report which desk fell
    // short.
    withinASecond([&] { return listed(one) == 2 && listed(other) == 2; });
    EXPECT_EQ(listed(one), 2) << "the other desk's record within a second";
    EXPECT_EQ(listed(other), 2);
    // With two records taken, the next number offered is 3, even on the desk that registered
    // first.
    EXPECT_EQ(child<QLineEdit>(one, "Text1")->text(), s("3")) << "the number shown follows the other desk";
    EXPECT_EQ(child<QLabel>(one, "searchFound")->text(), s("2 protocolli")) << "the count follows too";
    EXPECT_TRUE(child<QPushButton>(one, "cmdRicevuta")->isEnabled()) << "the receipt is kept on the server";

    // The counter set by hand on the server, with its history entry: the next record follows it.
    one.findChild<QAction*>(s("MnImpostazioni"))->trigger();
    // Setting the counter through the settings panel with Command27 and a Yes answer. The server's
    // counter then reads 10, and the history records the change from 2 to 10.
    child<QLineEdit>(one, "Text33")->setText(s("10"));
    dialogs.answerYes();
    QTest::mouseClick(child<QPushButton>(one, "Command27"), Qt::LeftButton);
    EXPECT_EQ(dialogs.boxes().back().text, s(" Operazione eseguita il nuovo numero ID progressivo del Protocollo   è 10"));
    EXPECT_EQ(archive::DatabaseArchive(*look).counter(archive::RegisterKind::Entrata), 10);
    EXPECT_EQ(archive::DatabaseArchive(*look).history().back().changes, s("Progressivo in Entrata: «2» → «10»"));
    // On the shared archive nothing is written as a workbook in the program folder.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(s("Protocollo.xls")))) << "no workbook is made";
}

TEST_F(SharedArchiveStartTest, AnUnreachableArchiveIsToldAndNothingStarts)
{
    // An address pointing to a socket location inside the temporary folder, where no server
    // listens. Form_Load is expected to return false and leave an error box.
    auto form = start(s("postgresql:///nessuno?host=") + folder.filePath(s("nessun-server")), false);
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("ERRORE: Impossibile collegarsi all'archivio condiviso.\n")))
        << dialogs.boxes().back().text.toStdString();
}

TEST_F(SharedArchiveStartTest, PrintsAreMadeFromTheServer)
{
    QString problem;
    // Seeds the owner name, the label sheet and one contact directly on the server, so each print
    // must read them from there.
    ASSERT_TRUE(archive::sharedSettings(*look)->setText(layout::kOwnerName, s("Comune di Prova"), problem));
    ASSERT_TRUE(archive::sharedSettings(*look)->setText(layout::kLabelSheet, s("3x8"), problem));
    archive::ContactTexts contact;
    contact[1] = s("ANNA VERDI");
    long long id = 0;
    ASSERT_EQ(archive::sharedAddressBook(*look)->add(contact, id, problem), archive::AddressBook::Added::Yes);
    auto login = start(uri);
    Form1& desk = logIn(*login, s("segreta"));
    desk.findChild<QAction*>(s("MenuClienti"))->trigger();
    registerOne(desk, s("Circolare sulla posta"));

    // The register's list, laid out from a snapshot of the server.
    desk.findChild<QAction*>(s("MnCoopertina"))->trigger();
    // Command8 opens a separate top-level window named StampaP, found by scanning all top-level
    // widgets; the last match wins.
    QTest::mouseClick(child<QPushButton>(desk, "Command8"), Qt::LeftButton);
    QWidget* printer = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        printer = window->objectName() == s("StampaP") ? window : printer;
    ASSERT_NE(printer, nullptr);
    child<QComboBox>(*printer, "Combo1")->setEditText(s("Ufficio"));
    // Queued answer for the input box the print asks for. The single job is then read back from
    // its PDF.
    dialogs.answerInput(s("90"));
    QTest::mouseClick(child<QPushButton>(*printer, "Command1"), Qt::LeftButton);
    ASSERT_EQ(printers.jobs.size(), 1u);
    const QString list = pdfText(printers.jobs[0].pdfPath).simplified();
    EXPECT_TRUE(list.contains(s("Stampa Lista Protocolli in Entrata ---Comune di Prova --del 08/12/2026"))) << list.toStdString();
    EXPECT_TRUE(list.contains(s("Circolare sulla posta")));

    // The daily register and the year's summary, read from the server.
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == s("DailyRegister") && window->isVisible()) {
                window->findChild<QCalendarWidget*>(s("dailyRegisterDay"))->setSelectedDate(QDate(2026, 12, 8));
                window->findChild<QPushButton*>(s("makeDailyRegister"))->click();
            }
    });
    QTest::mouseClick(child<QPushButton>(desk, "dailyRegister"), Qt::LeftButton);
    // The daily register is written under Registri in the program folder, named after the chosen
    // day.
    const QString daily = pdfText(folder.filePath(s("Registri/Registro-giornaliero-2026-12-08.pdf"))).simplified();
    EXPECT_TRUE(daily.contains(s("Entrata: 1 protocollo, dal n. 1 al n. 1"))) << daily.toStdString();
    // The year summary asks for the year through an input box, answered before the click.
    dialogs.answerInput(s("2026"));
    QTest::mouseClick(child<QPushButton>(desk, "yearSummary"), Qt::LeftButton);
    const QString summary = pdfText(folder.filePath(s("Registri/Riepilogo-2026.pdf"))).simplified();
    EXPECT_TRUE(summary.contains(s("Registro in Entrata: 1 protocollo, dal n. 1 del 08/12/2026 al n. 1 del 08/12/2026."))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(s("Comune di Prova")));

    // The record's label, the next free place kept on the server.
    desk.findChild<QAction*>(s("MenuClienti"))->trigger();
    // The panel reloads from the server, so the test waits for the one record before activating
    // its first row to load it.
    ASSERT_TRUE(withinASecond([&] { return listed(desk) == 1; }));
    emit child<QTreeView>(desk, "ListView1")->activated(child<QTreeView>(desk, "ListView1")->model()->index(0, 0));
    child<QComboBox>(desk, "Combo7")->setEditText(s("Ragioneria"));
    child<QComboBox>(desk, "Combo8")->setEditText(s("Rossi"));
    // The label's position on the sheet. After printing at 4, the server's next free place becomes
    // 5.
    dialogs.answerInput(s("4"));
    QTest::mouseClick(child<QPushButton>(desk, "Command21"), Qt::LeftButton);
    ASSERT_EQ(printers.jobs.size(), 2u) << dialogs.texts().join(s(" / ")).toStdString();
    EXPECT_TRUE(pdfText(printers.jobs[1].pdfPath).contains(s("REGIONE"), Qt::CaseInsensitive));
    EXPECT_EQ(archive::sharedSettings(*look)->text(layout::kNextLabel), s("5"));

    // The address book's list.
    desk.findChild<QAction*>(s("MnContatti"))->trigger();
    // The address-book print asks for one input and then a confirmation, queued in that order.
    dialogs.answerInput(s("70"));
    dialogs.answerYes();
    QTest::mouseClick(child<QPushButton>(desk, "Command72"), Qt::LeftButton);
    ASSERT_EQ(printers.jobs.size(), 3u);
    EXPECT_TRUE(pdfText(printers.jobs[2].pdfPath).contains(s("ANNA VERDI")));

    // A server lost midway: nothing half-read is written as if whole.
    ASSERT_TRUE(server.stop());
    desk.findChild<QAction*>(s("MnCoopertina"))->trigger();
    dialogs.answerInput(s("2026"));
    QTest::mouseClick(child<QPushButton>(desk, "yearSummary"), Qt::LeftButton);
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("ERRORE: Il riepilogo non è stato scritto: l'archivio condiviso non ha risposto")))
        << dialogs.boxes().back().text.toStdString();
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == s("DailyRegister") && window->isVisible()) {
                window->findChild<QCalendarWidget*>(s("dailyRegisterDay"))->setSelectedDate(QDate(2026, 12, 7));
                window->findChild<QPushButton*>(s("makeDailyRegister"))->click();
                window->close();   // kept open after a failure, for another try
            }
    });
    QTest::mouseClick(child<QPushButton>(desk, "dailyRegister"), Qt::LeftButton);
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("ERRORE: Il registro giornaliero non è stato scritto: l'archivio condiviso non ha risposto")))
        << dialogs.boxes().back().text.toStdString();
    // The error leaves no partial daily register behind.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(s("Registri/Registro-giornaliero-2026-12-07.pdf"))));
}

// Adds, changes and deletes a contact through the contacts panel, then inserts and renames a
// lookup value, checking each result on the server through look.
TEST_F(SharedArchiveStartTest, TheAddressBookAndTheListsAreKeptOnTheServer)
{
    auto login = start(uri);
    Form1& desk = logIn(*login, s("segreta"));
    const auto click = [&](const char* name) { QTest::mouseClick(child<QPushButton>(desk, name), Qt::LeftButton); };
    // setCurrentIndex does not emit activated, so choose emits it by hand to run the panel's
    // handler as a user's pick would.
    const auto choose = [&](const char* selector, int position) {
        child<QComboBox>(desk, selector)->setCurrentIndex(position);
        emit child<QComboBox>(desk, selector)->activated(position);
    };
    const auto book = archive::sharedAddressBook(*look);

    // A contact added, changed and deleted through the panel.
    desk.findChild<QAction*>(s("MnContatti"))->trigger();
    // Typed in lower case; the stored name is upper case.
    QTest::keyClicks(child<QLineEdit>(desk, "Text26"), s("alfa srl"));
    child<QLineEdit>(desk, "Text24")->setText(s("00184"));
    dialogs.answerYes();
    click("Command70");
    EXPECT_EQ(dialogs.boxes().back().text, s(" Contatto aggiunto"));
    ASSERT_EQ(book->entries().size(), 1u);
    EXPECT_EQ(book->entries()[0].name, s("ALFA SRL"));
    // contact() returns the texts indexed from zero, hence the layout column minus one. The postal
    // code keeps its leading zeros.
    EXPECT_EQ(book->contact(book->entries()[0].key)->at(store::layout::contact::kPostalCode - 1), s("00184")) << "the zeros stay";
    choose("Combo4", 0);
    child<QLineEdit>(desk, "Text23")->setText(s("Napoli"));
    click("Command10");
    EXPECT_EQ(dialogs.boxes().back().text, s("Cliente modificato"));
    EXPECT_EQ(book->contact(book->entries()[0].key)->at(store::layout::contact::kTown - 1), s("Napoli"));
    choose("Combo4", 0);
    dialogs.answerYes();
    click("Command73");
    EXPECT_EQ(dialogs.boxes().back().text, s("Contatto eliminato"));
    EXPECT_TRUE(book->entries().empty());

    // A lookup list's value inserted and changed.
    desk.findChild<QAction*>(s("MnImpostazioni"))->trigger();
    // Text36 feeds the third lookup list, which entries(3) reads back.
    QTest::keyClicks(child<QLineEdit>(desk, "Text36"), s("Ragioneria"));
    dialogs.answerYes();
    click("Command1");
    EXPECT_EQ(dialogs.boxes().back().text, s("Operazione eseguita !"));
    const auto lists = archive::sharedLookupLists(*look);
    EXPECT_EQ(lists->entries(3), QStringList{s("Ragioneria")});
    // Selecting the entry in Combo11 and then Command9 renames it in place rather than adding a
    // second value.
    choose("Combo11", 0);
    child<QLineEdit>(desk, "Text36")->setText(s("Ragioneria e bilancio"));
    dialogs.answerYes();
    click("Command9");
    EXPECT_EQ(lists->entries(3), QStringList{s("Ragioneria e bilancio")});
}

// Opens the users area with a wrong and then the right password and adds a user. It then saves the
// owner data, checking on the server that the new user exists and that the area's password is
// unchanged.
TEST_F(SharedArchiveStartTest, UsersAndTheOwnersDataAreKeptOnTheServer)
{
    auto login = start(uri);
    Form1& desk = logIn(*login, s("segreta"));
    // The input box asking for the area's password is answered before the menu entry is triggered.
    dialogs.answerInput(s("sbagliata"));
    desk.findChild<QAction*>(s("MnUtente"))->trigger();
    EXPECT_FALSE(child<QLineEdit>(desk, "Text44")->isVisibleTo(&desk)) << "the area stays closed to a wrong password";
    dialogs.answerInput(s("area"));
    desk.findChild<QAction*>(s("MnUtente"))->trigger();
    child<QLineEdit>(desk, "Text44")->setText(s("Neri"));
    child<QLineEdit>(desk, "Text45")->setText(s("Paolo"));
    child<QLineEdit>(desk, "Text46")->setText(s("paolo"));
    child<QLineEdit>(desk, "Text47")->setText(s("pp"));
    dialogs.answerYes();
    QTest::mouseClick(child<QPushButton>(desk, "Command7"), Qt::LeftButton);
    EXPECT_EQ(dialogs.boxes().back().text, s("Operazione eseguita !"));
    // The user list now shows the original user and the one just added.
    EXPECT_EQ(child<QTreeWidget>(desk, "ListView2")->topLevelItemCount(), 2);
    archive::DatabaseArchive server(*look);
    EXPECT_EQ(server.userNames(), (QStringList{s("mario"), s("paolo")}));
    EXPECT_TRUE(server.checkUser(s("paolo"), s("pp"))) << "the new user's password, kept as a hash";

    child<QLineEdit>(desk, "Text40")->setText(s("Comune di Prova"));
    // cmd24 saves the owner data with the password boxes left empty.
    QTest::mouseClick(child<QPushButton>(desk, "cmd24"), Qt::LeftButton);
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("Operazione eseguita !")));
    EXPECT_EQ(archive::sharedSettings(*look)->text(layout::kOwnerName), s("Comune di Prova"));
    EXPECT_TRUE(archive::sharedSettings(*look)->isPassword(layout::kUsersPassword, s("area"))) << "an empty box keeps the area's password";
}
