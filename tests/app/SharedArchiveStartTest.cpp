// The program started on the shared archive: two desks log in with the
// server's users and register in one register, each seeing the other's work.

#include "app/Form1.h"
#include "app/Form2.h"
#include "archive/DatabaseArchive.h"
#include "archive/UserTable.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

#include <QAction>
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

namespace {

class SharedArchiveStartTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(newSharedArchive(server, s("mario"), s("segreta"), &uri));
    }

    std::unique_ptr<Form2> start(const QString& address, bool expectStarted = true)
    {
        auto form = std::make_unique<Form2>(ProgramSetup{dialogs, desktop, clock, printers, scanner, folder.path(), [this] { ++ended; }, {}, {}, address});
        EXPECT_EQ(form->Form_Load(), expectStarted);
        return form;
    }

    Form1& logIn(Form2& form, const QString& password)
    {
        child<QComboBox>(form, "Combo1")->setEditText(s("mario"));
        child<QLineEdit>(form, "Text1")->setText(password);
        QTest::mouseClick(child<QPushButton>(form, "Command1"), Qt::LeftButton);
        EXPECT_NE(form.mainWindow(), nullptr);
        return *form.mainWindow();
    }

    void registerOne(Form1& desk, const QString& subject)
    {
        child<QLineEdit>(desk, "Text2")->setText(s("8/12/2026"));
        child<QLineEdit>(desk, "Text4")->setText(s("Regione"));
        child<QLineEdit>(desk, "Text5")->setText(subject);
        dialogs.answerYes();
        QTest::mouseClick(child<QPushButton>(desk, "Command16"), Qt::LeftButton);
        EXPECT_EQ(dialogs.boxes().back().text, s(" Protocollo inserito "));
    }

    static int listed(Form1& desk) { return child<QTreeView>(desk, "ListView1")->model()->rowCount(); }

    PrivatePostgres server;
    QString uri;
    TempDir folder;
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    PdfPrinters printers;
    FakeScanner scanner;
    FixedClock clock{QDateTime(QDate(2026, 12, 8), QTime(10, 30, 5))};
    int ended = 0;
};

} // namespace

TEST_F(SharedArchiveStartTest, TwoDesksLogInAndRegisterInOneRegister)
{
    auto refused = start(uri);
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
    QString problem;
    auto look = archive::Database::connect(uri, problem);
    ASSERT_TRUE(look);
    EXPECT_EQ(archive::sharedUserTable(*look)->rows().front().texts.value(5), s("mario08/12/2026 10:30:05"));

    one.findChild<QAction*>(s("MenuClienti"))->trigger();
    other.findChild<QAction*>(s("MenuClienti"))->trigger();
    registerOne(one, s("Circolare"));
    registerOne(other, s("Risposta"));
    withinASecond([&] { return listed(one) == 2 && listed(other) == 2; });
    EXPECT_EQ(listed(one), 2) << "the other desk's record within a second";
    EXPECT_EQ(listed(other), 2);
    EXPECT_EQ(child<QLineEdit>(one, "Text1")->text(), s("3")) << "the number shown follows the other desk";
    EXPECT_EQ(child<QLabel>(one, "searchFound")->text(), s("2 protocolli")) << "the count follows too";
    EXPECT_TRUE(child<QPushButton>(one, "cmdRicevuta")->isEnabled()) << "the receipt is kept on the server";
    EXPECT_FALSE(one.findChild<QAction*>(s("MnCoopertina"))->isEnabled()) << "printing works on Protocollo.xls only, for now";

    // The counter set by hand on the server, with its history entry: the next record follows it.
    one.findChild<QAction*>(s("MnImpostazioni"))->trigger();
    child<QLineEdit>(one, "Text33")->setText(s("10"));
    dialogs.answerYes();
    QTest::mouseClick(child<QPushButton>(one, "Command27"), Qt::LeftButton);
    EXPECT_EQ(dialogs.boxes().back().text, s(" Operazione eseguita il nuovo numero ID progressivo del Protocollo   è 10"));
    EXPECT_EQ(archive::DatabaseArchive(*look).counter(archive::RegisterKind::Entrata), 10);
    EXPECT_EQ(archive::DatabaseArchive(*look).history().back().changes, s("Progressivo in Entrata: «2» → «10»"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(s("Protocollo.xls")))) << "no workbook is made";
}

TEST_F(SharedArchiveStartTest, AnUnreachableArchiveIsToldAndNothingStarts)
{
    auto form = start(s("postgresql:///nessuno?host=") + folder.filePath(s("nessun-server")), false);
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("ERRORE: Impossibile collegarsi all'archivio condiviso.\n")))
        << dialogs.boxes().back().text.toStdString();
}
