// The protocol panel on the shared archive's server, with another
// workstation at work: entries, changes, deletions and cancellations are
// committed there, a record changed elsewhere is not overwritten, and a lost
// connection keeps the form.

#include "archive/AddressBook.h"
#include "archive/LegalRegister.h"
#include "register/ClearFields.h"
#include "register/ProtocolPanel.h"
#include "register/SharedRegisterStore.h"
#include "printing/Receipt.h"
#include "scan/Attachments.h"
#include "scan/ScanWindows.h"
#include "support/PrivatePostgres.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using archive::RegisterKind;

namespace {

// Two connections share one fresh database. The panel works through mine, while theirs, through
// there, plays the other workstation and checks what the server holds.
class SharedProtocolPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
        const QString uri = server.createDatabase(s("ufficio"));
        QString problem;
        mine = archive::Database::connect(uri, problem);
        theirs = archive::Database::connect(uri, problem);
        // The archive is created over theirs, with mario as its user, before the panel connects to
        // anything.
        ASSERT_TRUE(mine && theirs && archive::DatabaseArchive::create(*theirs, s("mario"), s("segreta"), s("area"), problem))
            << problem.toStdString();
        there = std::make_unique<archive::DatabaseArchive>(*theirs);
        // The panels' context still names a workbook; the register never touches it.
        writeArchive(makeArchive(), folder.filePath(s("Protocollo.xls")));
        session = openArchive(folder.filePath(s("Protocollo.xls")));
        // The lambda clears every field of the panel and then shows the next number. The later
        // lambda always answers true.
        context = std::make_unique<PanelContext>(PanelContext{session.get(), dialogs, desktop, clock, printers, folder.path(), s("mario"),
                                                              [this] {
                                                                  protocol::clearEveryField(*panel);
                                                                  panel->showNextNumber();
                                                              },
                                                              [] { return true; }, {}, sharedArchiveParts(*mine)});
        // The panel gets a SharedRegisterStore over mine, so its registrations, changes and
        // deletions go to the server.
        panel = std::make_unique<protocol::ProtocolPanel>(*context, std::make_unique<protocol::SharedRegisterStore>(*mine));
        panel->show();
        // Opening Entrata is what makes the form start with number 1.
        panel->openRegister(RegisterKind::Entrata);
    }

    // Widgets are found by object name. As the tests use them, Text1 is the number, Text2 the
    // date, Text4 the correspondent and Text5 the subject.
    QLineEdit* line(const char* name) { return child<QLineEdit>(*panel, name); }
    QAbstractItemModel* list() { return child<QTreeView>(*panel, "ListView1")->model(); }
    // Command16 registers, Command17 changes and Command19 deletes or cancels. Each one asks for
    // confirmation, so a test queues answerYes before clicking.
    void click(const char* button) { QTest::mouseClick(child<QPushButton>(*panel, button), Qt::LeftButton); }
    void type(const char* correspondent, const char* subject)
    {
        line("Text2")->setText(s("8/12/2026"));
        line("Text4")->setText(s(correspondent));
        line("Text5")->setText(s(subject));
    }
    // Activating a list row loads that record into the form.
    void load(int row) { emit child<QTreeView>(*panel, "ListView1")->activated(list()->index(row, 0)); }
    // Returns the text of the most recent message box, or an empty string when none has been
    // shown.
    QString lastBox() const { return dialogs.boxes().empty() ? QString() : dialogs.boxes().back().text; }
    // Asks the other connection for protocols numbered exactly `number`, at most one. It gives
    // nothing when none is found or the query fails.
    std::optional<archive::Protocol> stored(long long number)
    {
        archive::ProtocolQuery query;
        query.lowestNumber = query.highestNumber = number;
        const auto found = there->lastProtocols(query, 1);
        return found && !found->empty() ? std::optional(found->front()) : std::nullopt;
    }
    long long count()
    {
        // A failed count gives -1, which can never match an expected count.
        return there->countProtocols({}).value_or(-1);
    }

    PrivatePostgres server;
    std::optional<archive::Database> mine;
    std::optional<archive::Database> theirs;
    std::unique_ptr<archive::DatabaseArchive> there;
    QTemporaryDir folder;
    std::unique_ptr<store::WorkbookSession> session;
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    // The clock is fixed at 8 December 2026, 9:00, the same day that type() writes into the date.
    FixedClock clock{QDateTime(QDate(2026, 12, 8), QTime(9, 0))};
    PdfPrinters printers;
    std::unique_ptr<PanelContext> context;
    std::unique_ptr<protocol::ProtocolPanel> panel;
};

} // namespace

TEST_F(SharedProtocolPanelTest, EntriesChangesAndDeletionsAreCommittedOnTheServer)
{
    EXPECT_EQ(line("Text1")->text(), s("1"));
    type("Comune di Forlì", "Domanda di accesso");
    dialogs.answerYes();
    click("Command16");
    EXPECT_EQ(lastBox(), s(" Protocollo inserito "));
    const auto first = stored(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fields[static_cast<std::size_t>(archive::Field::Date)], s("08/12/2026"));
    EXPECT_EQ(first->fields[static_cast<std::size_t>(archive::Field::Correspondent)], s("Comune di Forlì"));
    // After the insert, the form offers the next number, 2.
    EXPECT_EQ(line("Text1")->text(), s("2"));
    EXPECT_EQ(list()->rowCount(), 1);

    // Another desk's record, in the list within a second; then mine gets the next number.
    QString problem;
    archive::Fields theirFields;
    theirFields[static_cast<std::size_t>(archive::Field::Correspondent)] = s("Ditta Alfa");
    theirFields[static_cast<std::size_t>(archive::Field::Subject)] = s("Fattura");
    ASSERT_TRUE(there->registerProtocol(RegisterKind::Entrata, theirFields, s("luca"), clock.now(), problem));
    // No refresh is called here. The other desk's record must reach the list within a second
    // without one.
    EXPECT_TRUE(withinASecond([&] { return list()->rowCount() == 2; }));

    load(0);
    EXPECT_EQ(line("Text5")->text(), s("Domanda di accesso"));
    line("Text5")->setText(s("Domanda di accesso agli atti"));
    dialogs.answerYes();
    click("Command17");
    EXPECT_EQ(lastBox(), s("Protocollo  Modificato"));
    EXPECT_EQ(stored(1)->fields[static_cast<std::size_t>(archive::Field::Subject)], s("Domanda di accesso agli atti"));

    // Changed elsewhere after it was loaded: mine is refused, theirs stays.
    load(0);
    line("Text5")->setText(s("La mia modifica"));
    archive::Fields elsewhere = stored(1)->fields;
    elsewhere[static_cast<std::size_t>(archive::Field::Subject)] = s("La loro modifica");
    // The record changes on the server after the form loaded it. The panel's later change is
    // refused, and the other desk's subject stays.
    ASSERT_TRUE(there->changeProtocol(*stored(1), elsewhere, {}, s("luca"), clock.now(), problem)) << problem.toStdString();
    dialogs.answerYes();
    click("Command17");
    EXPECT_EQ(lastBox(), s(" ERRORE: Il registro è cambiato dopo la scelta del protocollo 1: selezionarlo di nuovo dalla lista. "
                           "Nulla è stato modificato !"));
    EXPECT_EQ(stored(1)->fields[static_cast<std::size_t>(archive::Field::Subject)], s("La loro modifica"));

    // Their record deleted from here, with its history entry.
    load(1);
    dialogs.answerYes();
    // Row 1 holds the other desk's record, number 2. Deleting it leaves one record on the server,
    // and verify reports nothing wrong with the register's history.
    click("Command19");
    EXPECT_EQ(lastBox(), s("Operazione eseguita"));
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(stored(2));
    EXPECT_TRUE(withinASecond([&] { return list()->rowCount() == 1; }));
    EXPECT_TRUE(archive::LegalRegister(*there).verify().empty());
}

TEST_F(SharedProtocolPanelTest, ALostConnectionKeepsTheFormAndRegistersOnce)
{
    type("Regione", "Circolare");
    // With the server stopped, registering shows a stop box and keeps everything that was typed.
    ASSERT_TRUE(server.stop());
    dialogs.answerYes();
    click("Command16");
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes().back().icon, MessageIcon::Stop);
    EXPECT_TRUE(lastBox().startsWith(s("La connessione con l'archivio condiviso si è interrotta"))) << lastBox().toStdString();
    EXPECT_EQ(line("Text5")->text(), s("Circolare")) << "the form stays as typed";

    ASSERT_TRUE(server.start());
    dialogs.answerYes();
    // The same form is sent again after the restart. It is stored once, so the count is exactly 1.
    click("Command16");
    EXPECT_EQ(lastBox(), s(" Protocollo inserito "));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(stored(1)->fields[static_cast<std::size_t>(archive::Field::Subject)], s("Circolare"));
}

TEST_F(SharedProtocolPanelTest, ACompliantRegisterCancelsOnTheServer)
{
    // The compliant register takes its date from the server, so the date field turns read-only and
    // only correspondent and subject are typed.
    ASSERT_TRUE(archive::LegalRegister(*there).setCompliant(true, s("mario"), clock.now()));
    panel->openRegister(RegisterKind::Entrata);
    EXPECT_TRUE(line("Text2")->isReadOnly()) << "dated by the server's day, not typed";
    QTest::keyClicks(line("Text4"), s("Studio"));
    QTest::keyClicks(line("Text5"), s("Parere"));
    dialogs.answerYes();
    click("Command16");
    ASSERT_EQ(lastBox(), s(" Protocollo inserito "));
    load(0);
    dialogs.answerYes();
    // The reason for cancelling is asked for as an input. The record stays on the server, marked
    // as cancelled with that reason.
    dialogs.answerInput(s("doppione"));
    click("Command19");
    EXPECT_EQ(lastBox(), s("Operazione eseguita: protocollo 0000001/2026 in Entrata annullato"));
    const auto cancelled = stored(1);
    ASSERT_TRUE(cancelled && cancelled->cancellation);
    EXPECT_EQ(cancelled->cancellation->reason, s("doppione"));
    EXPECT_EQ(count(), 1) << "a compliant register keeps the record";
    EXPECT_TRUE(archive::LegalRegister(*there).verify().empty());
}

TEST_F(SharedProtocolPanelTest, AttachmentsAndReceiptsAreKeptOnTheServer)
{
    type("Comune di Forlì", "Domanda di accesso");
    dialogs.answerYes();
    click("Command16");
    load(0);

    // A file of the computer, and a scanned page, kept on the server; a name in use is never replaced.
    QTemporaryDir mail;
    const QString chosen = QDir(mail.path()).filePath(s("domanda.pdf"));
    ASSERT_TRUE(writeFileBytes(chosen, "%PDF-1.4 domanda"));
    dialogs.answerFile(chosen);
    EXPECT_EQ(scan::attachExistingFile(*context, panel.get()), s("domanda.pdf"));
    dialogs.answerFile(chosen);
    // A name already in use is never replaced: the second copy gets " (2)" before the extension.
    EXPECT_EQ(scan::attachExistingFile(*context, panel.get()), s("domanda (2).pdf"));
    EXPECT_EQ(lastBox(), s("Il file è stato copiato nell'archivio condiviso con il nome domanda (2).pdf."));
    FakeScanner scanner;
    QStringList lines;
    scan::Form5 scanWindow(*context, scanner, [&](const QString& line) { lines << line; });
    dialogs.answerInput(s("domanda.pdf"));
    QTest::mouseClick(child<QPushButton>(scanWindow, "Command1"), Qt::LeftButton);
    // The scan window refuses a name that already exists before it asks the scanner for anything,
    // so scanner.asked stays empty.
    EXPECT_EQ(lastBox(), s("Il file domanda.pdf esiste già nell'archivio condiviso: scegliere un altro nome."));
    EXPECT_TRUE(scanner.asked.empty());
    dialogs.answerInput(s("pagina.bmp"));
    QTest::mouseClick(child<QPushButton>(scanWindow, "Command1"), Qt::LeftButton);
    EXPECT_EQ(lines, QStringList{s("Allegato:-pagina.bmp")});
    EXPECT_EQ((QStringList{s("domanda (2).pdf"), s("domanda.pdf"), s("pagina.bmp")}), there->attachmentNames());

    // The viewer checks the fingerprints on the server and opens a private copy.
    const QString note = s("Allegato:-domanda.pdf\nImpronta SHA-256: %1\nAllegato:-pagina.bmp\nAllegato:-perso.pdf")
                             .arg(QString::fromLatin1(QCryptographicHash::hash("%PDF-1.4 domanda", QCryptographicHash::Sha256).toHex()));
    scan::Form3 viewer(*context, note);
    auto* files = child<QTreeWidget>(viewer, "ListaAllegati");
    ASSERT_EQ(files->topLevelItemCount(), 3);
    EXPECT_EQ(files->topLevelItem(0)->text(1), s("integro"));
    EXPECT_EQ(files->topLevelItem(2)->text(1), s("mancante"));
    emit files->itemActivated(files->topLevelItem(0), 0);
    ASSERT_EQ(desktop.documents.size(), 1);
    EXPECT_EQ(readFileBytes(desktop.documents[0]), QByteArray("%PDF-1.4 domanda"));
    // The copy opened has no read permission for group or others, and it does not sit in the
    // program's folder.
    EXPECT_EQ(QFileInfo(desktop.documents[0]).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_FALSE(desktop.documents[0].startsWith(folder.path())) << "nothing written beside the program";
    emit files->itemActivated(files->topLevelItem(2), 0);
    EXPECT_EQ(lastBox(), s("ERRORE : L'allegato perso.pdf non si può aprire.\nNell'archivio condiviso non c'è l'allegato perso.pdf."));

    // The receipt, kept beside them and opened from a private copy.
    const QString receipt = printing::makeReceipt(*context, panel.get(), panel->shownProtocol());
    EXPECT_TRUE(there->attachmentNames().contains(s("Entrata-1 ricevuta.pdf")));
    EXPECT_TRUE(readFileBytes(receipt).startsWith("%PDF"));
    EXPECT_EQ(desktop.documents.last(), receipt);

    // The viewer lists the protocol's receipts too, and, asked, every file on the server.
    scan::Form3 again(*context, {}, printing::receiptBaseName(panel->shownProtocol()->fields, false));
    auto* listed = child<QTreeWidget>(again, "ListaAllegati");
    ASSERT_EQ(listed->topLevelItemCount(), 1);
    EXPECT_EQ(listed->topLevelItem(0)->text(0), s("Entrata-1 ricevuta.pdf"));
    // Command1 lists every file on the server: the two copies, the scan and the receipt.
    QTest::mouseClick(child<QPushButton>(again, "Command1"), Qt::LeftButton);
    EXPECT_EQ(listed->topLevelItemCount(), 4) << "the two copies, the scan and the receipt";
}

TEST_F(SharedProtocolPanelTest, AMessageIsRegisteredWithItsFilesKeptOnTheServer)
{
    archive::ContactTexts contact;
    contact[store::layout::contact::kName - 1] = s("BIANCHI STUDIO TECNICO");
    contact[store::layout::contact::kEmail - 1] = s("Studio@Bianchi.example");
    long long id = 0;
    QString problem;
    // The contact goes into the server's address book through the other connection, so the panel
    // can only find it there.
    ASSERT_EQ(archive::sharedAddressBook(*theirs)->add(contact, id, problem), archive::AddressBook::Added::Yes);
    const QString message = fixturePath(s("mail/attachments.eml"));
    dialogs.answerYes();   // "E-mail" added to the list
    panel->takeMessageFiles({message});
    EXPECT_EQ(line("Text4")->text(), s("BIANCHI STUDIO TECNICO")) << "the server's contact with that address";
    // The message's files are kept only once the protocol is registered; until then the server
    // holds none.
    EXPECT_TRUE(there->attachmentNames().isEmpty()) << "nothing kept before the registration";
    dialogs.answerYes();
    click("Command16");
    EXPECT_EQ(lastBox(), s(" Protocollo inserito "));
    EXPECT_EQ(there->attachmentNames(), (QStringList{s("Entrata-1 Fattura città.txt"), s("Entrata-1 Relazione tecnica n° 3 è finale.pdf"),
                                                     s("Entrata-1 logo.png"), s("Entrata-1 messaggio.eml")}));
    const QString note = stored(1)->fields[static_cast<std::size_t>(archive::Field::Note)];
    const QByteArray raw = readFileBytes(message);
    // The note records the SHA-256 of the raw message file next to its stored name.
    EXPECT_TRUE(note.contains(s("\nAllegato:-Entrata-1 messaggio.eml\nImpronta SHA-256: ")
                              + QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex())))
        << note.toStdString();
    EXPECT_EQ(there->history().back().reason, s("Messaggio e allegati conservati nell'archivio condiviso"));
    EXPECT_TRUE(archive::LegalRegister(*there).verify().empty());

    // The same message again is recognised from the server's notes.
    dialogs.answerNo();
    panel->takeMessageFiles({message});
    // The same message is recognised as already registered from the server's notes. answerNo
    // declines to register it again.
    EXPECT_EQ(lastBox(), s("Il messaggio attachments.eml risulta già protocollato: Entrata 1 del 08/12/2026.\nProtocollarlo di nuovo?"));
}

TEST_F(SharedProtocolPanelTest, BothRegistersShowInOneListAndEachRecordChangesInItsOwn)
{
    type("Comune di Forlì", "Domanda di accesso");
    dialogs.answerYes();
    click("Command16");
    archive::Fields reply;
    reply[static_cast<std::size_t>(archive::Field::Correspondent)] = s("Ditta Alfa");
    reply[static_cast<std::size_t>(archive::Field::Subject)] = s("Risposta");
    QString problem;
    ASSERT_TRUE(there->registerProtocol(RegisterKind::Uscita, reply, s("luca"), clock.now(), problem));

    // Ticking searchBoth lists both registers and adds a twelfth column, "Registro", that names
    // each row's register.
    child<QCheckBox>(*panel, "searchBoth")->setChecked(true);
    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(list()->headerData(11, Qt::Horizontal).toString(), s("Registro"));
    EXPECT_EQ(list()->index(0, 11).data().toString(), s("Entrata"));
    EXPECT_EQ(list()->index(1, 11).data().toString(), s("Uscita"));
    // Another desk's Uscita shows too, though Entrata is the register opened
    // (the notice of this desk's own Entrata read before).
    QTest::qWait(600);
    ASSERT_TRUE(there->registerProtocol(RegisterKind::Uscita, reply, s("luca"), clock.now(), problem));
    EXPECT_TRUE(withinASecond([&] { return list()->rowCount() == 3; }));
    // Row 1 is the Uscita record. The change is stored in Uscita, and the Entrata record numbered
    // 1 keeps its subject.
    load(1);
    EXPECT_EQ(line("Text5")->text(), s("Risposta"));
    line("Text5")->setText(s("Risposta alla domanda"));
    dialogs.answerYes();
    click("Command17");
    EXPECT_EQ(lastBox(), s("Protocollo  Modificato"));
    archive::ProtocolQuery uscita;
    uscita.kind = RegisterKind::Uscita;
    // This local stored shadows the fixture's helper, so the Entrata check below calls the helper
    // through this.
    const auto stored = there->lastProtocols(uscita, 2);
    ASSERT_TRUE(stored && stored->size() == 2);
    EXPECT_EQ(stored->front().fields[static_cast<std::size_t>(archive::Field::Subject)], s("Risposta alla domanda"));
    EXPECT_EQ(this->stored(1)->fields[static_cast<std::size_t>(archive::Field::Subject)], s("Domanda di accesso")) << "Entrata's untouched";
}

TEST_F(SharedProtocolPanelTest, SortingOrdersThisDesksListAndLeavesTheServersOrder)
{
    for (const char* name : {"Beta", "alfa", "Gamma"}) {
        type(name, "Domanda");
        dialogs.answerYes();
        click("Command16");
    }
    const auto column = [&](int c) {
        QStringList texts;
        for (int row = 0; row < list()->rowCount(); ++row)
            texts << list()->index(row, c).data().toString();
        return texts.join(QLatin1Char(','));
    };
    click("Command26");
    // Command26 orders the list by number, highest first: 3, 2, 1.
    EXPECT_EQ(column(0), s("3,2,1"));
    child<QCheckBox>(*panel, "Check3")->setChecked(true);
    click("Command24");
    // With Check3 ticked, Command24 sorts by name without regard to case.
    EXPECT_EQ(column(5), s("alfa,Beta,Gamma")) << "by name, case not counting";
    load(0);
    // After sorting, loading list row 0 shows the record that is now in that row.
    EXPECT_EQ(line("Text4")->text(), s("alfa")) << "the row chosen is the record shown";

    // Another desk's list keeps the order of registration.
    auto other = protocol::sharedListing(*theirs, nullptr);
    QTreeView view;
    view.setModel(&other->model());
    // A listing built over the other connection is not affected by this desk's sorting and keeps
    // the order of registration, so Beta comes first.
    other->fill(view, RegisterKind::Entrata, false, {}, true);
    EXPECT_EQ(other->model().index(0, 5).data().toString(), s("Beta"));
}
