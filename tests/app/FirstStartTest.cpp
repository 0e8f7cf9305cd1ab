// The first start of the installed program: a new archive, or an existing one
// brought in with its attachments, driven offscreen.

#include "app/FirstStart.h"
#include "archive/DatabaseArchive.h"
#include "support/PrivatePostgres.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "support/WindowTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;

namespace {

// Each test builds a fresh first-start window on a temporary home. The fields' declaration order
// matters: window's initializer calls folder() and passes dialogs, so home and dialogs must be
// constructed before it.
class FirstStartTest : public testing::Test {
protected:
    // The archive folder the window is given. Tests check it for what was created and, after a
    // refusal, for what was not.
    QString folder() const { return home.filePath(s("Documenti/Quadrilo")); }
    // type sets a named line edit's text directly. click sends a real left mouse click, so the
    // button's handler runs as it would for a user.
    void type(const char* name, const char* text) { child<QLineEdit>(*window, name)->setText(s(text)); }
    void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(*window, name), Qt::LeftButton); }

    TempDir home;
    ScriptedDialogs dialogs;
    std::unique_ptr<FirstStart> window = std::make_unique<FirstStart>(dialogs, folder());
};

} // namespace

TEST_F(FirstStartTest, ANewArchiveGetsItsUserAndBothAccessPasswords)
{
    type("login", "segreteria");
    type("password", "primavera");
    // "primavere" differs from "primavera" by one letter, so the first proceed must stop at the
    // mismatch message and create no folder.
    type("repeatedPassword", "primavere");
    click("proceed");
    EXPECT_EQ(dialogs.texts(), QStringList{s("ERRORE: Le due password scritte non sono uguali.")});
    EXPECT_FALSE(QFileInfo::exists(folder()));

    // The fields keep their values, so only the repeat is corrected before proceeding again.
    dialogs.clear();
    type("repeatedPassword", "primavera");
    type("excelPassword", "foglio");
    child<QAbstractButton>(*window, "compliantRegister")->setChecked(true);
    click("proceed");
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(dialogs.texts(), QStringList{s("Il nuovo archivio è pronto in ") + folder() + s("/Protocollo.xls.\n"
                                                                                             "Si entra con l'utente segreteria e la sua password.")});
    // Creating the archive also makes the Prot attachment folder beside Protocollo.xls.
    EXPECT_TRUE(QFileInfo(folder() + s("/Prot")).isDir());
    store::Workbook book = readArchive(folder() + s("/Protocollo.xls"));
    auto varie = book.sheet(layout::kVarie);
    // The first user lands on row 2 of Varie, the row below the header.
    EXPECT_EQ(varie->text(2, layout::varie::kUserLogin), s("segreteria"));
    EXPECT_EQ(varie->text(2, layout::varie::kUserPassword), s("primavera"));
    // The users area password is set to the user's own password. The password typed for the
    // workbook goes to the host password cell.
    EXPECT_EQ(varie->text(layout::kUsersPassword.row, layout::kUsersPassword.column), s("primavera"));
    EXPECT_EQ(varie->text(layout::kHostPassword.row, layout::kHostPassword.column), s("foglio"));
    EXPECT_TRUE(layout::compliantRegister(book)) << "asked for at the creation";
}

TEST_F(FirstStartTest, AnExistingArchiveIsCopiedWithItsAttachmentsAndAForeignFileIsRefused)
{
    // A second temporary folder plays the old installation: a real archive, attachments at two
    // depths, and a file named .xls that holds plain text.
    TempDir old;
    writeArchive(makeArchive(), old.filePath(s("Protocollo.xls")));
    ASSERT_TRUE(QDir(old.path()).mkpath(s("Prot/2025")));
    ASSERT_TRUE(writeFileBytes(old.filePath(s("Prot/lettera.bmp")), "BM1"));
    ASSERT_TRUE(writeFileBytes(old.filePath(s("Prot/2025/vecchia.pdf")), "%PDF"));
    ASSERT_TRUE(writeFileBytes(old.filePath(s("appunti.xls")), "non un archivio"));

    child<QRadioButton>(*window, "bringArchive")->setChecked(true);
    dialogs.answerFile(old.filePath(s("appunti.xls")));
    click("browse");
    click("proceed");
    ASSERT_EQ(dialogs.boxes().size(), 2u);   // the file dialog, then the refusal
    EXPECT_EQ(dialogs.boxes()[1].text, s("ERRORE: L'archivio non è stato portato.\nIl file ") + old.filePath(s("appunti.xls"))
                                           + s(" non è una cartella di lavoro di Excel."));
    // A refused file leaves no Protocollo.xls in the new folder.
    EXPECT_FALSE(QFileInfo::exists(folder() + s("/Protocollo.xls")));

    // Not while a program holds it: the copy would part from it.
    {
        // While held stays in scope the archive counts as open by another program; leaving the
        // block releases it.
        auto held = openArchive(old.filePath(s("Protocollo.xls")));
        dialogs.clear();
        dialogs.answerFile(old.filePath(s("Protocollo.xls")));
        click("browse");
        click("proceed");
        EXPECT_TRUE(dialogs.texts().last().endsWith(s(" è già aperto da un altro programma."))) << dialogs.texts().last().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder() + s("/Protocollo.xls")));
    }
    // A different file of the same name already in Prot is not written over.
    ASSERT_TRUE(QDir().mkpath(folder() + s("/Prot")));
    ASSERT_TRUE(writeFileBytes(folder() + s("/Prot/lettera.bmp"), "someone else's"));
    // There is no browse here. The window still has the archive chosen before, now released, so
    // the clashing Prot/lettera.bmp is the only obstacle left.
    click("proceed");
    EXPECT_EQ(dialogs.texts().last(), s("ERRORE: L'archivio non è stato portato.\nIl file ") + folder()
                                          + s("/Prot/lettera.bmp esiste già: non viene sovrascritto."));
    EXPECT_FALSE(QFileInfo::exists(folder() + s("/Protocollo.xls")));
    // Removing the clash lets the next attempt succeed.
    ASSERT_TRUE(QFile::remove(folder() + s("/Prot/lettera.bmp")));

    dialogs.clear();
    dialogs.answerFile(old.filePath(s("Protocollo.xls")));
    click("browse");
    click("proceed");
    EXPECT_EQ(window->result(), QDialog::Accepted);
    // The workbook arrives byte for byte, and the attachments keep their subfolders.
    EXPECT_EQ(readFileBytes(folder() + s("/Protocollo.xls")), readFileBytes(old.filePath(s("Protocollo.xls"))));
    EXPECT_EQ(readFileBytes(folder() + s("/Prot/lettera.bmp")), QByteArray("BM1"));
    EXPECT_EQ(readFileBytes(folder() + s("/Prot/2025/vecchia.pdf")), QByteArray("%PDF"));
    EXPECT_TRUE(QFileInfo::exists(old.filePath(s("Protocollo.xls")))) << "copied, never moved";
    EXPECT_TRUE(QFileInfo::exists(old.filePath(s("Prot/lettera.bmp"))));
}

// A shared archive on a server: the address checked, the server's password
// kept in the password file only its owner reads, the archive's URI given
// back without it.
TEST_F(FirstStartTest, ASharedArchiveIsConnectedWithItsPasswordInThePasswordFile)
{
    // PrivatePostgres runs a private server for this test. problem() is empty when it started and
    // otherwise says why it did not.
    PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("ufficio"));
    // The database URI carries host and port as query items; they are read back to fill the
    // window's fields.
    const QUrlQuery where{QUrl(uri)};
    const QString passwordFile = home.filePath(s("pgpass"));
    // PGPASSFILE is the libpq variable naming the password file, here pointed into the temporary
    // home. Removing any leftover first means the content checked below comes from this run alone.
    qputenv("PGPASSFILE", QFile::encodeName(passwordFile));
    QFile::remove(passwordFile);

    EXPECT_LE(window->sizeHint().height(), 740) << "the three ways fit a screen of 768 rows";
    child<QRadioButton>(*window, "connectArchive")->setChecked(true);
    click("proceed");
    // Empty server fields are refused before any connection is tried.
    EXPECT_EQ(dialogs.boxes().back().text, s("ERRORE: Occorre scrivere il server, la porta (un numero), il database e l'utente del server."));
    child<QLineEdit>(*window, "server")->setText(where.queryItemValue(s("host")));
    child<QLineEdit>(*window, "port")->setText(where.queryItemValue(s("port")));
    type("database", "ufficio");
    type("serverUser", "postgres");
    // The colon in the password tests escaping, since password file lines separate their fields
    // with colons.
    type("serverPassword", "se:greta");
    click("proceed");
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("ERRORE: Impossibile collegarsi all'archivio condiviso.\n")))
        << "a database without an archive is no archive";
    // A failed connection leaves sharedArchive empty.
    EXPECT_TRUE(window->sharedArchive().isEmpty());

    QString problem;
    auto database = archive::Database::connect(uri, problem);
    // Creating the archive in the database, with the user mario, makes the same database
    // acceptable on the next proceed.
    ASSERT_TRUE(database && archive::DatabaseArchive::create(*database, s("mario"), s("segreta"), s("area"), problem)) << problem.toStdString();
    click("proceed");
    EXPECT_TRUE(dialogs.boxes().back().text.startsWith(s("Collegato all'archivio condiviso ufficio su "))) << dialogs.boxes().back().text.toStdString();
    EXPECT_TRUE(window->sharedArchive().contains(s("/ufficio?host=")));
    // The returned URI must not carry the password; it is kept only in the password file.
    EXPECT_FALSE(window->sharedArchive().contains(s("greta")));
    QFile kept(passwordFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(kept.readAll()),
              where.queryItemValue(s("host")) + s(":") + where.queryItemValue(s("port")) + s(":ufficio:postgres:se\\:greta\n"));
    // Neither group nor others may read the file.
    EXPECT_EQ(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
    qunsetenv("PGPASSFILE");
}
