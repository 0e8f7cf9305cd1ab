// The legal register over a workbook: the chained history, cancellation, the
// check of the records against their history, through the file and back.

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "store/Layout.h"
#include "store/Session.h"
#include "xls/Reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quadrilo;
using namespace quadrilo::archive;
namespace layout = quadrilo::store::layout;

namespace {

// Converts a UTF-8 literal, so accented texts such as «Sì» and "Forlì" compare correctly.
QString s(const char* text) { return QString::fromUtf8(text); }

// Every event of a Day is timed as an offset from this moment: 09:30:00 plus 700 s gives the
// cancellation time 09:41:40 checked below, and plus 60 s gives the first insertion at 09:31:00.
const QDateTime kMorning(QDate(2026, 12, 7), QTime(9, 30, 0));

// A register row as the panel writes it: number, date, sender, subject, marker.
void writeRecord(store::Workbook& book, RegisterKind kind, int row, int number, const QString& subject)
{
    // The Sheet taken out of the optional still writes into the workbook, as the later reads
    // through book show.
    auto sheet = *book.sheet(layout::registerSheetName(kind));
    sheet.setNumber(row, layout::reg::kNumber, number);
    sheet.setDate(row, layout::reg::kDate, QDate(2026, 12, 7));
    sheet.setText(row, layout::reg::kCorrespondent, s("Comune di Nessunluogo"));
    sheet.setText(row, layout::reg::kSubject, subject);
    sheet.setText(row, layout::reg::kMarker, s("E"));
}

// Reduces differences to their messages, so a whole verify() result can be compared as one string
// list.
QStringList texts(const std::vector<Difference>& differences)
{
    QStringList list;
    for (const Difference& d : differences)
        list.append(d.text);
    return list;
}

// Two records registered, the first changed and cancelled, a third registered and deleted.
struct Day {
    // The members are declared in the order they must be built: archive refers to book and legal
    // to archive, and members are initialised in declaration order.
    store::Workbook book = layout::createArchive(s("admin"), s("admin"));
    WorkbookArchive archive{book};
    LegalRegister legal{archive};

    Day()
    {
        // Compliance is turned on before any record is written, so every record here is numbered
        // by year, for example 0000003/2026.
        EXPECT_TRUE(legal.setCompliant(true, s("admin"), kMorning));
        for (int n = 1; n <= 3; ++n) {
            writeRecord(book, RegisterKind::Entrata, n + 1, n, s("Oggetto %1").arg(n));
            EXPECT_TRUE(legal.recordInsertion({RegisterKind::Entrata, n + 1}, s("mario"), kMorning.addSecs(60 * n)));
        }
        // The record's state is taken before its subject is edited; recordChange needs this
        // earlier state to write the «Oggetto 1» → «Nuovo oggetto» change.
        const Protocol before = *archive.protocol({RegisterKind::Entrata, 2});
        book.sheet(s("Entrata"))->setText(2, layout::reg::kSubject, s("Nuovo oggetto"));
        EXPECT_TRUE(legal.recordChange(before, {RegisterKind::Entrata, 2}, s("Errore di battitura"), s("mario"), kMorning.addSecs(600)));
        EXPECT_TRUE(legal.cancel({RegisterKind::Entrata, 2}, s("Delibera n. 12"), s("anna"), kMorning.addSecs(700)));
        // Record 3 is read before its row is deleted, because after deleteRow the row no longer
        // holds it and recordDeletion needs its last state.
        const Protocol third = *archive.protocol({RegisterKind::Entrata, 4});
        book.sheet(s("Entrata"))->deleteRow(4);
        EXPECT_TRUE(legal.recordDeletion(third, s("anna"), kMorning.addSecs(800)));
    }
};

} // namespace

TEST(LegalRegister, EveryEventIsChainedAndTheFileKeepsIt)
{
    Day day;
    EXPECT_TRUE(day.archive.compliantRegister());
    // The ten entries are two history starts, the setting as the history begins, its change, three
    // insertions, the change, the cancellation and the deletion.
    const auto history = day.archive.history();
    QStringList events;
    for (const HistoryEntry& entry : history)
        events.append(eventName(entry.event));
    EXPECT_EQ(events.join(s(", ")), s("Inizio dello storico, Inizio dello storico, Impostazione, Impostazione, Inserimento, Inserimento, "
                                      "Inserimento, Modifica, Annullamento, Eliminazione"));
    // Entry 2 records the setting's value when the history began, before setCompliant changed it
    // in entry 3.
    EXPECT_EQ(history[2].changes, s("Registro conforme al DPR 445/2000: «No»")) << "the setting as the history begins";
    EXPECT_EQ(history[3].changes, s("Registro conforme al DPR 445/2000: «No» → «Sì»"));
    EXPECT_EQ(history[7].changes, s("Oggetto: «Oggetto 1» → «Nuovo oggetto»"));
    EXPECT_EQ(history[7].reason, s("Errore di battitura"));
    EXPECT_EQ(history[9].number, s("0000003/2026")) << "a compliant register numbers by year";
    // A deletion is written as every field going to empty, so the subject appears as «Oggetto 3» →
    // «».
    EXPECT_TRUE(history[9].changes.contains(s("Oggetto: «Oggetto 3» → «»")));

    // The cancelled record stays, marked, carrying its last entry's fingerprint.
    auto entrata = *day.book.sheet(s("Entrata"));
    // The cancellation columns hold the marker, the time (09:30 plus 700 s), the user and the
    // reason, in that order.
    EXPECT_EQ(entrata.rowTexts(2, layout::reg::kCancelled, layout::reg::kCancelledReason),
              QStringList({s("ANNULLATO"), s("07/12/2026 09:41:40"), s("anna"), s("Delibera n. 12")}));
    // The cancelled row carries the fingerprint of entry 8, the cancellation, which was the last
    // event on that record.
    EXPECT_EQ(entrata.text(2, layout::reg::kFingerprint), history[8].fingerprint);
    // Row 1 of the cancellation column is its header, not a record.
    EXPECT_EQ(entrata.text(1, layout::reg::kCancelled), s("Annullato"));
    EXPECT_EQ(day.legal.chainHead(), history.back().fingerprint);
    // Record 1 has three entries: its insertion, its change and its cancellation.
    EXPECT_EQ(day.legal.historyOf(RegisterKind::Entrata, s("0000001/2026")).size(), 3u);
    EXPECT_TRUE(day.legal.verify().empty()) << texts(day.legal.verify()).join(QLatin1Char('\n')).toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    store::SessionOptions options;
    options.password = layout::kWorkbookPassword;
    // The workbook is saved to a real file with the workbook password and read back, so the
    // history and its chain are checked as stored and not only in memory.
    ASSERT_TRUE(store::saveWorkbookFile(day.book.data(), path, options));
    xls::ReadOptions read;
    read.password = layout::kWorkbookPassword;
    auto back = xls::readWorkbookFile(path, read);
    ASSERT_TRUE(back);
    store::Workbook reopened(std::move(back->workbook));
    WorkbookArchive archive(reopened);
    EXPECT_EQ(archive.history().size(), history.size());
    // The same count and the same last fingerprint show that the chain survived the round trip
    // through the file.
    EXPECT_EQ(archive.history().back().fingerprint, history.back().fingerprint);
    EXPECT_TRUE(LegalRegister(archive).verify().empty());
}

TEST(LegalRegister, EditsOutsideTheProgramAreNamedUntilAccepted)
{
    Day day;
    auto entrata = *day.book.sheet(s("Entrata"));
    entrata.setText(3, layout::reg::kSubject, s("Alterato"));           // record 2 changed
    writeRecord(day.book, RegisterKind::Entrata, 4, 9, s("Di nascosto"));  // a record added
    entrata.clear(2, layout::reg::kCancelled);                            // a cancellation undone
    auto storico = *day.book.sheet(s("Storico"));
    storico.setText(6, 6, s("Motivo inventato"));                         // an entry altered
    // Each edit here goes straight to the sheets, past LegalRegister, just as a spreadsheet
    // program would make it.
    const auto differences = day.legal.verify();
    // The altered history entry is named first, then the records in order of number. Row 6 of
    // Storico is entry 5, because row 1 is the header; entry 5 is the first insertion.
    EXPECT_EQ(texts(differences),
              QStringList({s("La voce 5 dello storico (Inserimento del 07/12/2026 09:31:00, protocollo 0000001/2026 in Entrata) è stata alterata "
                             "fuori dal programma"),
                           s("Il protocollo 0000001/2026 in Entrata è stato modificato fuori dal programma: Annullamento: annullato il "
                             "07/12/2026 09:41:40 da anna (Delibera n. 12) → non annullato"),
                           s("Il protocollo 0000002/2026 in Entrata è stato modificato fuori dal programma: Oggetto «Oggetto 2» → «Alterato»"),
                           s("Il protocollo 0000009/2026 in Entrata è stato aggiunto fuori dal programma")}));

    // After row 3 goes, record 9 moves up into row 3. The record that has disappeared is named
    // last, after the records still present.
    entrata.deleteRow(3);   // record 2 gone
    const auto more = day.legal.verify();
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more.back().text, s("Il protocollo 0000002/2026 in Entrata è stato eliminato fuori dal programma"));

    // Accepting writes one entry of kind OutsideChange by the accepting user, so the edits shown
    // become the state later checks start from.
    EXPECT_TRUE(day.legal.accept(more, s("admin"), kMorning.addSecs(3600)));
    EXPECT_TRUE(day.legal.verify().empty()) << texts(day.legal.verify()).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(day.archive.history().back().event, Event::OutsideChange);
    EXPECT_EQ(day.archive.history().back().user, s("admin"));

    // An accepted entry altered again is named again.
    storico.setText(6, 6, s("Altro motivo"));
    // The entry accepted above is checked again, so altering it anew gives exactly one difference.
    EXPECT_EQ(day.legal.verify().size(), 1u);
}

TEST(LegalRegister, RecordsOlderThanTheHistoryAreLeftAlone)
{
    store::Workbook book = layout::createArchive(s("admin"), s("admin"));
    WorkbookArchive archive(book);
    LegalRegister legal(archive);
    writeRecord(book, RegisterKind::Uscita, 2, 1, s("Vecchio"));
    writeRecord(book, RegisterKind::Uscita, 3, 2, s("Vecchio"));
    // Writing rows does not start a history; only the first event recorded through LegalRegister
    // does.
    EXPECT_FALSE(archive.hasHistory());
    writeRecord(book, RegisterKind::Uscita, 4, 3, s("Nuovo"));
    ASSERT_TRUE(legal.recordInsertion({RegisterKind::Uscita, 4}, s("mario"), kMorning));
    // Entry 0 is the Entrata start and entry 1 the Uscita start; the Uscita start keeps 2, the
    // highest number already in that register.
    EXPECT_EQ(archive.history()[1].number, s("2")) << "the highest Uscita number when the history began";
    // Records 1 and 2, older than the history, raise no difference even though no insertion was
    // recorded for them.
    EXPECT_TRUE(legal.verify().empty());
    writeRecord(book, RegisterKind::Uscita, 5, 4, s("Fuori"));
    // The register is not compliant here, so the number is printed plainly, as "4".
    EXPECT_EQ(texts(legal.verify()), QStringList{s("Il protocollo 4 in Uscita è stato aggiunto fuori dal programma")});

    // The last row of a full sheet is a record like any other.
    writeRecord(book, RegisterKind::Uscita, 65536, 65535, s("In fondo"));
    // Two differences: record 4 from above and record 65535 in the sheet's last row, 65536.
    EXPECT_EQ(legal.verify().size(), 2u);
}

// Numbers start again each year: a low number added outside the program in a
// later year is not taken for a record older than the history.
TEST(LegalRegister, WithYearlyNumbersARecordAddedInALaterYearIsNamed)
{
    store::Workbook book = layout::createArchive(s("admin"), s("admin"));
    WorkbookArchive archive(book);
    LegalRegister legal(archive);
    writeRecord(book, RegisterKind::Entrata, 2, 1, s("Vecchio"));
    writeRecord(book, RegisterKind::Entrata, 3, 2, s("Vecchio"));
    // Compliance is turned on after records 1 and 2 exist, so they stay older than the history and
    // raise no difference.
    ASSERT_TRUE(legal.setCompliant(true, s("admin"), kMorning));
    EXPECT_TRUE(legal.verify().empty());
    writeRecord(book, RegisterKind::Entrata, 4, 1, s("Fuori"));
    book.sheet(s("Entrata"))->setDate(4, layout::reg::kDate, QDate(2027, 1, 4));
    // The new record repeats number 1, but its date falls in 2027, so it is named as 0000001/2027,
    // a record added in a later year.
    EXPECT_EQ(texts(legal.verify()), QStringList{s("Il protocollo 0000001/2027 in Entrata è stato aggiunto fuori dal programma")});
}

// A full history sheet goes on in the next one; the chain runs across them.
TEST(LegalRegister, TheHistoryGoesOnInAnotherSheetWhenOneIsFull)
{
    store::Workbook book = layout::createArchive(s("admin"), s("admin"));
    // With the second argument 4, a history sheet holds four entries under its header. The eight
    // entries (two starts, the setting, five insertions) fill rows 2 to 5 of Storico and then rows
    // 2 to 5 of Storico 2.
    WorkbookArchive archive(book, 4);
    LegalRegister legal(archive);
    for (int n = 1; n <= 5; ++n) {
        writeRecord(book, RegisterKind::Entrata, n + 1, n, s("Oggetto %1").arg(n));
        ASSERT_TRUE(legal.recordInsertion({RegisterKind::Entrata, n + 1}, s("mario"), kMorning.addSecs(n)));
    }
    EXPECT_EQ(book.sheet(s("Storico"))->lastUsedRow(), 5);
    EXPECT_EQ(book.sheet(s("Storico 2"))->lastUsedRow(), 5);
    // The continuation sheet gets the same header row; column 24 is the fingerprint column.
    EXPECT_EQ(book.sheet(s("Storico 2"))->text(1, 24), s("Impronta"));
    EXPECT_EQ(archive.history().size(), 8u);
    // lastFingerprint is read across both sheets, so it equals the last entry found in Storico 2.
    EXPECT_EQ(archive.lastFingerprint(), archive.history().back().fingerprint);
    EXPECT_TRUE(legal.verify().empty());
}

// The setting turned off with a spreadsheet program is named like a record.
TEST(LegalRegister, TheSettingChangedOutsideIsNamed)
{
    Day day;
    // The setting's cell in Varie is changed to "No" directly, with no entry recorded in the
    // history.
    day.book.sheet(s("Varie"))->setText(2, 24, s("No"));
    const auto differences = day.legal.verify();
    EXPECT_EQ(texts(differences), QStringList{s("L'impostazione «Registro conforme al DPR 445/2000» è stata cambiata fuori dal "
                                                "programma: «Sì» → «No»")});
    EXPECT_TRUE(day.legal.accept(differences, s("admin"), kMorning.addSecs(7200)));
    EXPECT_TRUE(day.legal.verify().empty());
    // Once the setting change has been accepted, record 2 in row 3 still matches its history.
    EXPECT_TRUE(day.legal.agreesWithHistory(*day.archive.protocol({RegisterKind::Entrata, 3})));
    day.book.sheet(s("Entrata"))->setText(3, layout::reg::kNote, s("fuori"));
    // Changing only the note of record 2 is enough for agreesWithHistory to say false.
    EXPECT_FALSE(day.legal.agreesWithHistory(*day.archive.protocol({RegisterKind::Entrata, 3})));
}
