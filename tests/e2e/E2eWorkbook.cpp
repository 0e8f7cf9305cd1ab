// Writes the workbook the end-to-end tests start from: e2e-workbook DIR
// [--large N]. With --large, Entrata holds N generated records instead
// (record i: number i, registered on 1 January 2025 plus i/4 days, its
// correspondent and subject drawn in turn from short lists, some accented),
// 5,000 contacts (one of them "Zanardelli Ottavio", the only "Zan…") and a
// few values in the lookup lists.
//
// Users: Rossi/alfa (row 2) and rossi/beta (row 3), names that differ only in
// case; users-area password "area", Excel password "excel".
// Entrata: 1 "Lettera A", 2 "Lettera B", then 1 again "Lettera C", as after
// the counter was set back; the counter holds 2. One contact, COMUNE DI PROVA.

#include "store/Layout.h"
#include "store/Session.h"
#include "store/Sheet.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace quadrilo;
namespace layout = store::layout;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each flag needs exactly four arguments, with the count in argv[3]. Any argc other than 2
    // without a recognised flag exits with 2; for example "e2e-workbook out --large" has three
    // arguments and only prints the usage line.
    const bool large = argc == 4 && std::string_view(argv[2]) == "--large";
    const bool busy = argc == 4 && std::string_view(argv[2]) == "--busy";
    if (argc != 2 && !large && !busy) {
        std::fprintf(stderr, "usage: e2e-workbook DIR [--large N | --busy N]\n");
        return 2;
    }
    // The archive already holds the first user; the second one is written by hand into row 3 of
    // Varie.
    store::Workbook book = layout::createArchive(QStringLiteral("Rossi"), QStringLiteral("alfa"));
    auto varie = book.sheet(layout::kVarie);
    namespace v = layout::varie;
    varie->setNumber(3, v::kUserId, 2);
    varie->setText(3, v::kUserSurname, QStringLiteral("Rossi"));
    varie->setText(3, v::kUserName, QStringLiteral("Anna"));
    varie->setText(3, v::kUserLogin, QStringLiteral("rossi"));
    varie->setText(3, v::kUserPassword, QStringLiteral("beta"));
    // Set to 3, above the id 2 given to the second user.
    varie->setNumber(layout::kUserIdCounter.row, layout::kUserIdCounter.column, 3);
    varie->setText(layout::kOwnerName.row, layout::kOwnerName.column, QStringLiteral("Comune di Prova"));
    varie->setText(layout::kUsersPassword.row, layout::kUsersPassword.column, QStringLiteral("area"));
    varie->setText(layout::kHostPassword.row, layout::kHostPassword.column, QStringLiteral("excel"));

    auto entrata = book.sheet(layout::kEntrata);
    namespace reg = layout::reg;
    const struct {
        int number;
        const char* subject;
    } records[] = {{1, "Lettera A"}, {2, "Lettera B"}, {1, "Lettera C"}};
    int row = 2;
    for (const auto& record : records) {
        entrata->setNumber(row, reg::kNumber, record.number);
        // The day of the month follows the row, so the three records fall on 2, 3 and 4 December
        // 2026.
        entrata->setDate(row, reg::kDate, QDate(2026, 12, row));
        entrata->setText(row, reg::kCorrespondent, QStringLiteral("COMUNE DI PROVA"));
        entrata->setText(row, reg::kSubject, QString::fromUtf8(record.subject));
        entrata->setText(row, reg::kMarker, QStringLiteral("E"));
        ++row;
    }
    varie->setNumber(layout::kEntrataCounter.row, layout::kEntrataCounter.column, 2);
    // Generated record i goes to row i+1, so it overwrites the fixed records. With a count below
    // 3, the fixed rows beyond count+1 stay as they were.
    if (large) {
        static const char* const names[] = {"Comune di Forlì", "COMUNE DI CESENA", "Provincia di Rimini", "Località Cà Rossa srl",
                                            "Studio Tecnico Bianchi", "Agenzia delle Entrate", "Regione Emilia-Romagna"};
        static const char* const subjects[] = {"Perizia tecnica", "Richiesta di documenti", "Perizia di stima", "Convocazione",
                                               "Fattura", "Sollecito di pagamento", "Accesso agli atti", "Parere"};
        // atoi gives 0 for text that is not a number, so nothing is generated and the counter
        // becomes 0.
        const int count = std::atoi(argv[3]);
        for (int i = 1; i <= count; ++i) {
            const int row = i + 1;
            entrata->setNumber(row, reg::kNumber, i);
            // Integer division gives four records per day: i=5 gives 5/4=1, which is 2 January
            // 2025.
            entrata->setDate(row, reg::kDate, QDate(2025, 1, 1).addDays(i / 4));
            // The correspondent cycles every 7 records, while the subject changes every 7 and
            // cycles through 8, so a pair repeats every 56. For example, i=7 gives names[0] with
            // subjects[1], "Richiesta di documenti n. 7".
            entrata->setText(row, reg::kCorrespondent, QString::fromUtf8(names[i % 7]));
            entrata->setText(row, reg::kSubject, QString::fromUtf8(subjects[(i / 7) % 8]) + QStringLiteral(" n. %1").arg(i));
            entrata->setText(row, reg::kMarker, QStringLiteral("E"));
        }
        varie->setNumber(layout::kEntrataCounter.row, layout::kEntrataCounter.column, count);
    }
    // Uscita gets count records, all dated on the day the tool runs, with the same long texts
    // apart from the number in the subject.
    if (busy) {
        auto uscita = book.sheet(layout::kUscita);
        const int count = std::atoi(argv[3]);
        for (int i = 1; i <= count; ++i) {
            uscita->setNumber(i + 1, reg::kNumber, i);
            uscita->setDate(i + 1, reg::kDate, QDate::currentDate());
            uscita->setText(i + 1, reg::kCorrespondenceType, QStringLiteral("Raccomandata A/R"));
            uscita->setText(i + 1, reg::kCorrespondent, QStringLiteral("Agenzia delle Entrate - Direzione Provinciale"));
            uscita->setText(i + 1, reg::kSubject, QStringLiteral("Trasmissione della documentazione integrativa n. %1").arg(i));
            uscita->setText(i + 1, reg::kSector, QStringLiteral("Commerciale"));
            uscita->setText(i + 1, reg::kMarker, QStringLiteral("U"));
        }
        varie->setNumber(layout::kUscitaCounter.row, layout::kUscitaCounter.column, count);
    }
    auto cliente = book.sheet(layout::kCliente);
    cliente->setNumber(2, layout::contact::kId, 1);
    cliente->setText(2, layout::contact::kName, QStringLiteral("COMUNE DI PROVA"));
    // After the optional loop this holds the number of contacts written, so the counter at the end
    // is one past the last id.
    int contacts = 1;
    if (large) {
        static const char* const surnames[] = {"Rossi", "Bianchi", "Ferrari", "Esposito", "Romano", "Colombo", "Ricci",
                                               "Marino", "Greco", "Bruno", "Gallo", "Conti", "De Luca", "Mancini"};
        static const char* const given[] = {"Mario", "Anna", "Luca", "Giulia", "Marco", "Sara", "Paolo", "Elena", "Nicolò"};
        // Contacts 1 to 4999 go to rows 3 to 5001 with ids 2 to 5000. Together with row 2 that
        // makes 5000, and the loop leaves contacts at 5000, so the counter becomes 5001. Without
        // --large it stays at 2.
        for (contacts = 1; contacts < 5000; ++contacts) {
            const int row = contacts + 2;
            // Contact 3000, in row 3002 with id 3001, breaks the pattern. The others are built
            // like this: contacts=15 gives surnames[1] and given[(15/14)%9]=given[1], "Bianchi
            // Anna 15".
            const QString name = contacts == 3000 ? QStringLiteral("Zanardelli Ottavio")
                                                  : QString::fromUtf8(surnames[contacts % 14]) + QLatin1Char(' ')
                                                        + QString::fromUtf8(given[(contacts / 14) % 9]) + QStringLiteral(" %1").arg(contacts);
            cliente->setNumber(row, layout::contact::kId, contacts + 1);
            cliente->setText(row, layout::contact::kName, name);
        }
        const char* const lookups[][2] = {{"Raccomandata", "PEC"}, {"Lettera", "Fattura"}, {"Ragioneria", "Tecnico"},
                                          {"Bianchi", "Verdi"}, {"Fornitore", "Ente"}};
        // Columns 1 to 5 of Varie each get two values, in rows 2 and 3, taken from
        // lookups[column-1][row-2].
        for (int column = 1; column <= 5; ++column)
            for (int row = 2; row <= 3; ++row)
                varie->setText(row, column, QString::fromUtf8(lookups[column - 1][row - 2]));
    }
    cliente->setNumber(layout::kContactIdCounter.row, layout::kContactIdCounter.column, contacts + 1);

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates DIR itself if it is missing, so the workbook can be saved into it.
    QDir().mkpath(folder.absoluteFilePath(layout::kAttachmentFolder));
    store::SessionOptions options;
    options.password = layout::kWorkbookPassword;
    auto saved = store::saveWorkbookFile(book.data(), folder.absoluteFilePath(layout::kWorkbookFileName), options);
    // A failed save exits with 1, which keeps it apart from the usage error (2) and success (0).
    if (!saved) {
        std::fprintf(stderr, "e2e-workbook: cannot write the workbook\n");
        return 1;
    }
    return 0;
}
