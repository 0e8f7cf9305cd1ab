// Saved e-mail and PEC messages taken into the protocol panel: the fields
// filled, the files kept in Prot with their fingerprints, receipts, refusals.

#include "archive/WorkbookArchive.h"
#include "support/MainWindowFixture.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTest>
#include <QUrl>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// The directory macro and "/mail/" are joined as literals at compile time; the name is read as
// Latin-1.
QString fixture(const char* name)
{
    return QStringLiteral(QUADRILO_FIXTURES_DIR "/mail/") + QString::fromLatin1(name);
}

// Lower-case hex SHA-256, as toHex gives it, to compare with the fingerprint written after
// "Impronta SHA-256: " in the note.
QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

class MailIntakeTest : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    QString note() { return child<QPlainTextEdit>(*form, "Text6")->toPlainText(); }
    // Prot sits beside the workbook; messages and attachments are copied there only once a record
    // is registered.
    QDir prot() { return QDir(folder.filePath(s("Prot"))); }
    // "&Da e-mail…", the file chosen; the file dialog is not counted among the boxes.
    void fromMail(const QString& path)
    {
        // The file answer is queued before the click so the open dialog from cmdDaEmail picks
        // path. After checking that the dialog appeared with its title, forgetFileDialogs drops
        // it, so later boxes() and texts() checks see only messages.
        dialogs.answerFile(path);
        QTest::mouseClick(child<QPushButton>(*form, "cmdDaEmail"), Qt::LeftButton);
        const auto& boxes = dialogs.boxes();
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const RecordedBox& box) {
            return box.kind == Kind::OpenFile && box.title == s("Scegli i messaggi da protocollare");
        }));
        dialogs.forgetFileDialogs();
    }
    void Command18() { QTest::mouseClick(child<QPushButton>(*form, "Command18"), Qt::LeftButton); }
    void protocolla()
    {
        // The Yes answers the insertion confirmation that Command16 asks.
        dialogs.answerYes();
        QTest::mouseClick(child<QPushButton>(*form, "Command16"), Qt::LeftButton);
    }
    void drop(QWidget* target, const QStringList& paths)
    {
        // Builds file URLs and sends a drag-enter, then a drop, at the widget's centre, as a drag
        // from a file manager would. If the enter is not accepted, the assertion returns before
        // the drop is sent.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    }
};

} // namespace

TEST_F(MailIntakeTest, AMessageFillsTheFormAndIsKeptInProtOnceRegistered)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kCliente)->setText(2, layout::contact::kName, s("BIANCHI STUDIO TECNICO"));
    workbook.sheet(layout::kCliente)->setText(2, layout::contact::kEmail, s("Studio@Bianchi.example"));
    open(workbook);
    trigger("MenuClienti");
    // The correspondence types are empty here, so taking a message asks whether to add "E-mail";
    // this Yes accepts.
    dialogs.answerYes();   // "E-mail" added to the list
    fromMail(fixture("attachments.eml"));
    EXPECT_EQ(dialogs.texts(), QStringList{s("\"E-mail\" non è nell'elenco Tipo Corrispondenza: aggiungerlo?")});
    // The sender's address matches the contact's e-mail despite different letter case, so Text4
    // gets the contact name.
    EXPECT_EQ(line("Text4")->text(), s("BIANCHI STUDIO TECNICO")) << "the contact with that address";
    EXPECT_EQ(line("Text5")->text(), s("Relazione tecnica e fattura"));
    EXPECT_EQ(line("Text3")->text(), s("08/12/2026"));
    EXPECT_EQ(line("Text2")->text(), s("08/12/2026")) << "registered today";
    EXPECT_EQ(child<QComboBox>(*form, "Combo1")->currentText(), s("E-mail"));
    EXPECT_EQ(sheet(layout::kVarie).text(2, layout::varie::kCorrespondenceTypes), s("E-mail"));
    // The note records the sending date and time, the sender with the address in lower case, and
    // the Message-ID.
    EXPECT_EQ(note(), s("E-mail del 08/12/2026 alle 09:05 da Studio Tecnico Bianchi <studio@bianchi.example>\n"
                        "Message-ID: <relazione-8@bianchi.example>"));
    // The pendingMail label shows while a message is loaded but not registered; until registration
    // Prot holds nothing.
    EXPECT_TRUE(child<QLabel>(*form, "pendingMail")->isVisibleTo(form.get()));
    EXPECT_TRUE(prot().entryList(QDir::Files).isEmpty()) << "nothing kept before the registration";
    // A message dropped while one is pending does not replace the form; it is queued, and the
    // label counts it.
    drop(line("Text5"), {fixture("forwarded.eml")});
    EXPECT_EQ(line("Text5")->text(), s("Relazione tecnica e fattura")) << "a message dropped meanwhile waits its turn";
    EXPECT_TRUE(child<QLabel>(*form, "pendingMail")->text().endsWith(s(" Altri 1 in attesa.")));

    dialogs.clear();
    protocolla();
    EXPECT_EQ(dialogs.texts(), (QStringList{s(" Vuoi Inserire questo Protocollo in Entrata ?"), s(" Protocollo inserito ")}));
    // Kept files are prefixed with register and number, "Entrata-1 ". The message itself becomes
    // "messaggio.eml", and attachment names keep their accents and symbols.
    const QStringList kept = prot().entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList{s("Entrata-1 Fattura città.txt"), s("Entrata-1 Relazione tecnica n° 3 è finale.pdf"),
                                 s("Entrata-1 logo.png"), s("Entrata-1 messaggio.eml")}));
    const QByteArray raw = readFileBytes(fixture("attachments.eml"));
    // The message copy is byte for byte the source, and the text attachment is stored decoded,
    // with its tab.
    EXPECT_EQ(readFileBytes(prot().filePath(s("Entrata-1 messaggio.eml"))), raw);
    EXPECT_EQ(readFileBytes(prot().filePath(s("Entrata-1 Fattura città.txt"))), QByteArray("Fattura n. 12\tImporto 100,00"));
    // Read from the file on disk, so the note was saved. Each kept file is listed as
    // "Allegato:-name", and the message line is followed by its fingerprint.
    const QString stored = readArchive(workbookPath).sheet(layout::kEntrata)->text(2, layout::reg::kNote);
    EXPECT_TRUE(stored.contains(s("\nAllegato:-Entrata-1 messaggio.eml\nImpronta SHA-256: ") + sha256(raw))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(s("\nAllegato:-Entrata-1 logo.png\n")));
    // Copying the files is logged as a Change with a fixed reason after the insertion.
    const auto history = archive::WorkbookArchive(session->workbook()).history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history.back().event, archive::Event::Change);
    EXPECT_EQ(history.back().reason, s("Messaggio e allegati conservati nella cartella Prot"));
    // Once the record is in, the queued forwarded message fills the form. Command18 then clears
    // it, and with nothing left waiting the label hides.
    EXPECT_EQ(line("Text5")->text(), s("I: Convocazione")) << "then the one waiting";
    Command18();
    EXPECT_FALSE(child<QLabel>(*form, "pendingMail")->isVisibleTo(form.get()));

    // "Visualizza Allegati" lists the record's files against their fingerprints.
    QFile changed(prot().filePath(s("Entrata-1 logo.png")));
    // One kept file gets a byte appended and another is removed, so the viewer must show the
    // unchanged, missing and changed states side by side.
    ASSERT_TRUE(changed.open(QIODevice::Append) && changed.write("x") == 1);
    changed.close();
    ASSERT_TRUE(QFile::remove(prot().filePath(s("Entrata-1 Fattura città.txt"))));
    auto* list = child<QTreeView>(*form, "ListView1");
    // Emitting clicked selects the record as a user click on the list would.
    emit list->clicked(list->model()->index(0, 0));
    QTest::mouseClick(child<QPushButton>(*form, "Command51"), Qt::LeftButton);
    QWidget* viewer = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == s("Form3"))
            viewer = window;
    ASSERT_NE(viewer, nullptr);
    auto* files = child<QTreeWidget>(*viewer, "ListaAllegati");
    QStringList states;
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        states << files->topLevelItem(i)->text(0) + s(": ") + files->topLevelItem(i)->text(1);
    EXPECT_EQ(states, (QStringList{s("Entrata-1 messaggio.eml: integro"), s("Entrata-1 Relazione tecnica n° 3 è finale.pdf: integro"),
                                   s("Entrata-1 Fattura città.txt: mancante"), s("Entrata-1 logo.png: MODIFICATO dopo la registrazione")}));
    // The third column of the viewer holds the stored fingerprint, here the message's.
    EXPECT_EQ(files->topLevelItem(0)->text(2), sha256(raw));
    // The QPointer turns null once the first viewer is deleted. Flushing DeferredDelete events
    // makes a pending deleteLater take effect before the check.
    QPointer<QWidget> first = viewer;
    QTest::mouseClick(child<QPushButton>(*form, "Command51"), Qt::LeftButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "one window at a time";
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == s("Form3")) {
            ++open;
            viewer = window;
        }
    EXPECT_EQ(open, 1);
    // Escape closes the viewer; after deferred deletes are flushed no Form3 is left.
    QTest::keyClick(viewer, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_NE(window->objectName(), s("Form3")) << "Escape closes it";
}

TEST_F(MailIntakeTest, APecIsRegisteredAsCertifiedAndAnAlteredOneOnlyAfterAQuestion)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kVarie)->setText(2, layout::varie::kCorrespondenceTypes, s("PEC"));
    open(workbook);
    trigger("MenuClienti");
    // The altered copy changes text after signing, so the provider's signature no longer matches.
    QByteArray altered = readFileBytes(fixture("pec.eml"));
    altered.replace("Chiedo copia", "Chiedo COPIA");
    const QString alteredPath = folder.filePath(s("alterata.eml"));
    ASSERT_TRUE(writeFileBytes(alteredPath, altered));

    // The No answers the warning, which defaults to No, names the provider and file, and leaves
    // the form empty.
    dialogs.answerNo();
    fromMail(alteredPath);
    EXPECT_EQ(dialogs.boxes().back(),
              (RecordedBox{Kind::YesNo, s("Quadrilo"),
                           s("ATTENZIONE: la busta di posta certificata alterata.eml è stata alterata dopo la firma del gestore "
                             "(Gestore di Prova PEC (Gestore di Prova S.p.A.)).\nProtocollarla comunque? Il protocollo ne porterà l'avviso."),
                           MessageIcon::Warning, DefaultAnswer::No}));
    EXPECT_TRUE(line("Text5")->text().isEmpty()) << "nothing taken";

    dialogs.clear();
    // The untouched envelope raises no box: its signature holds, and PEC is already among the
    // types seeded in Varie.
    drop(line("Text5"), {fixture("pec.eml")});
    EXPECT_TRUE(dialogs.boxes().empty()) << "PEC is in the list; the envelope is intact";
    EXPECT_EQ(line("Text4")->text(), s("Mario Rossi"));
    EXPECT_EQ(line("Text5")->text(), s("Richiesta documenti")) << "the subject, not the dropped path";
    EXPECT_EQ(line("Text3")->text(), s("10/12/2026"));
    EXPECT_EQ(child<QComboBox>(*form, "Combo1")->currentText(), s("PEC"));
    EXPECT_TRUE(note().contains(s("Firma del gestore: busta integra, firmata da Gestore di Prova PEC")));
    protocolla();
    EXPECT_EQ(prot().entryList(QDir::Files, QDir::Name), (QStringList{s("Entrata-1 domanda.pdf"), s("Entrata-1 messaggio.eml")}));

    // Without the provider's signature: asked the same way.
    QByteArray stripped = readFileBytes(fixture("pec.eml"));
    // Renaming the content type removes the signed wrapper, leaving a message with no provider
    // signature.
    stripped.replace("multipart/signed", "multipart/mixed");
    const QString strippedPath = folder.filePath(s("senza firma.eml"));
    ASSERT_TRUE(writeFileBytes(strippedPath, stripped));
    dialogs.clear();
    dialogs.answerYes();   // the same message again, on purpose
    dialogs.answerNo();
    fromMail(strippedPath);
    // The duplicate question comes first in texts(), so the signature warning is checked at index
    // 1.
    EXPECT_EQ(dialogs.texts().value(1), s("ATTENZIONE: la busta di posta certificata senza firma.eml non porta la firma del gestore: "
                                          "non se ne può provare l'integrità.\nProtocollarla comunque? Il protocollo ne porterà l'avviso."));

    // The same message again: asked, No preset.
    dialogs.clear();
    // The No declines registering again. The question defaults to No and names the earlier record,
    // Entrata 1 with its date.
    dialogs.answerNo();
    fromMail(fixture("pec.eml"));
    EXPECT_EQ(dialogs.boxes().back(), (RecordedBox{Kind::YesNo, s("Quadrilo"),
                                                   s("Il messaggio pec.eml risulta già protocollato: Entrata 1 del 08/12/2026.\n"
                                                     "Protocollarlo di nuovo?"),
                                                   MessageIcon::Warning, DefaultAnswer::No}));
    EXPECT_TRUE(line("Text5")->text().isEmpty());
}

TEST_F(MailIntakeTest, AReceiptGoesToItsUscitaRecord)
{
    store::Workbook workbook = makeArchive();
    auto uscita = *workbook.sheet(layout::kUscita);
    uscita.setNumber(2, 1, 1);
    uscita.setDate(2, 2, QDate(2026, 12, 10));
    uscita.setText(2, 6, s("mario.rossi@pec.example"));
    uscita.setText(2, 7, s("Richiesta documenti"));
    uscita.setNumber(3, 1, 2);
    uscita.setDate(3, 2, QDate(2026, 12, 11));
    uscita.setText(3, 6, s("altri"));
    uscita.setText(3, 7, s("Avviso pubblico"));
    // Record 1 carries the Message-ID the receipt refers to, while record 2 (list row 1) is the
    // one selected.
    uscita.setText(2, 8, s("Message-ID: <richiesta-10@pec.example>"));
    open(workbook);
    trigger("MenuArchiviazione");
    // Another record chosen: the receipt's own Message-ID still wins.
    auto* list = child<QTreeView>(*form, "ListView1");
    emit list->clicked(list->model()->index(1, 0));
    // The Yes accepts attaching the receipt to record 1.
    dialogs.answerYes();
    fromMail(fixture("pec-consegna.eml"));
    const QString what = s("pec-consegna.eml è una ricevuta di posta certificata (avvenuta-consegna), non una nuova corrispondenza.");
    EXPECT_EQ(dialogs.texts(), (QStringList{what + s("\nAllegarla al protocollo 1 in Uscita del 10/12/2026 \"Richiesta documenti\"?"),
                                            s("Ricevuta allegata al protocollo 1 in Uscita.")}));
    // The receipt is kept with an Uscita prefix and its kind in the name, and the note lists it
    // with a fingerprint.
    EXPECT_EQ(prot().entryList(QDir::Files), QStringList{s("Uscita-1 ricevuta avvenuta-consegna messaggio.eml")});
    EXPECT_TRUE(readArchive(workbookPath).sheet(layout::kUscita)->text(2, layout::reg::kNote)
                    .contains(s("\nAllegato:-Uscita-1 ricevuta avvenuta-consegna messaggio.eml\nImpronta SHA-256: ")));
    dialogs.clear();
    // A second intake of the same receipt only says it is already attached: no question, and no
    // Entrata record.
    fromMail(fixture("pec-consegna.eml"));
    EXPECT_EQ(dialogs.texts(), QStringList{what + s("\nÈ già allegata al protocollo 1 in Uscita.")}) << "never twice";
    EXPECT_TRUE(sheet(layout::kEntrata).isEmpty(2, 1)) << "no new correspondence";
}

TEST_F(MailIntakeTest, MessagesHandedOverWaitForTheProtocolInProgress)
{
    openDefault();
    trigger("MenuArchiviazione");
    line("Text5")->setText(s("scritto a mano"));
    // takeMessages hands messages to the form from outside. With text already typed, the message
    // waits and the label says what will offer it.
    form->takeMessages({fixture("alternative.eml")});
    EXPECT_EQ(line("Text5")->text(), s("scritto a mano")) << "what is typed stays";
    EXPECT_EQ(child<QLabel>(*form, "pendingMail")->text(),
              s("Messaggi in attesa: 1. Li propone \"Pulisci\" o la fine del protocollo in corso."));
    dialogs.answerYes();   // "E-mail" added
    // The queued Yes answers the "E-mail" question when Command18 clears the form and offers the
    // waiting message. In Uscita, Text4 holds the addressee.
    Command18();
    EXPECT_EQ(line("Text5")->text(), s("Richiesta di perizia per l'immobile di Forlì")) << "in the register open, Uscita";
    EXPECT_EQ(line("Text4")->text(), s("Protocollo")) << "Uscita: the addressee";
}

TEST_F(MailIntakeTest, TooManyNamesForTheNoteKeepTheMessageAlone)
{
    // Each attachment is named 120 'a' plus an index and ".txt", about 125 to 127 characters. The
    // 150 names run to roughly 19,000 characters, too many for the note.
    QByteArray raw = "From: a@b.example\r\nSubject: molti\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n";
    for (int i = 0; i < 150; ++i)
        raw += "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" + QByteArray(120, 'a') + QByteArray::number(i)
               + ".txt\"\r\n\r\nx\r\n";
    raw += "--m--\r\n";
    const QString path = folder.filePath(s("molti.eml"));
    ASSERT_TRUE(writeFileBytes(path, raw));
    openDefault();
    trigger("MenuClienti");
    dialogs.answerYes();   // "E-mail" added
    fromMail(path);
    protocolla();
    // Only the message itself is kept, and the note ends by saying its 150 attachments stay inside
    // it.
    EXPECT_EQ(prot().entryList(QDir::Files), QStringList{s("Entrata-1 messaggio.eml")});
    const QString note = readArchive(workbookPath).sheet(layout::kEntrata)->text(2, layout::reg::kNote);
    EXPECT_TRUE(note.endsWith(s("\nAllegato:-Entrata-1 messaggio.eml\nImpronta SHA-256: ") + sha256(raw)
                              + s("\nI suoi 150 allegati restano nel messaggio conservato: i loro nomi non entrano nelle note.")));
}

TEST_F(MailIntakeTest, BadMessagesAndFailedCopiesLeaveNothingHalfDone)
{
    openDefault();
    trigger("MenuClienti");
    const QString notMail = folder.filePath(s("lettera.eml"));
    // A file starting with a PDF header has no From line. It is refused with a Stop box naming the
    // file, and the typed subject stays.
    ASSERT_TRUE(writeFileBytes(notMail, "%PDF-1.4\n"));
    line("Text5")->setText(s("scritto a mano"));
    fromMail(notMail);
    EXPECT_EQ(dialogs.boxes().back(),
              (RecordedBox{Kind::Message, s("Quadrilo"),
                           s("Il messaggio non si può protocollare: il file non è un messaggio di posta elettronica (manca il mittente).\n"
                             "(lettera.eml)"),
                           MessageIcon::Stop}));
    EXPECT_EQ(line("Text5")->text(), s("scritto a mano")) << "the form untouched";

    // Prot cannot be written: the record stays registered, without the files, and it is said.
    ASSERT_TRUE(QDir(folder.path()).rmdir(s("Prot")) || !prot().exists());
    QFile blocker(folder.filePath(s("Prot")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.clear();
    dialogs.answerYes();   // "E-mail" added
    fromMail(fixture("alternative.eml"));
    protocolla();
    // Four boxes are expected; the fourth is the copy error. It says the record stays registered
    // and points to "Allega file".
    ASSERT_EQ(dialogs.boxes().size(), 4u);
    EXPECT_TRUE(dialogs.boxes()[3].text.startsWith(s("ERRORE: Il messaggio e i suoi allegati non sono stati copiati nella cartella Prot: ")));
    EXPECT_TRUE(dialogs.boxes()[3].text.endsWith(
        s("Il protocollo 1 in Entrata resta registrato senza di essi: rimediate e allegateli con \"Allega file\".")));
    // The saved record has the message's subject but no "Allegato:-" line, since nothing was
    // copied.
    store::Workbook saved = readArchive(workbookPath);
    EXPECT_EQ(saved.sheet(layout::kEntrata)->text(2, layout::reg::kSubject), s("Richiesta di perizia per l'immobile di Forlì"));
    EXPECT_FALSE(saved.sheet(layout::kEntrata)->text(2, layout::reg::kNote).contains(s("Allegato:-")));
}
