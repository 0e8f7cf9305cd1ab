/*
 * Runs the quadrilo-archivio command-line tool in this process through archivio::run, giving it
 * temporary files as standard input, output and error, and checks each subcommand by its exit
 * status, its printed text and the files it leaves. Status 0 is success, 1 a refusal or failure,
 * and 2 a usage or input error, as the cases below expect. Workbook tests create archives with the
 * nuovo command or with store::layout::createArchive and read the results back with
 * xls::readWorkbookFile. Shared-archive tests start a private PostgreSQL server of their own. Some
 * tests fork child processes or open a pseudo-terminal, so they need a POSIX system.
 */
#include "archivio/ArchiveTool.h"
#include "archive/DatabaseArchive.h"
#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "store/CellAddress.h"
#include "store/Layout.h"
#include "store/Session.h"
#include "store/Sheet.h"
#include "store/Workbook.h"
#include "support/PrivatePostgres.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "xls/Reader.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sys/wait.h>
#include <cstring>
#include <memory>
#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using quadrilo::testsupport::fixturePath;
using quadrilo::testsupport::readFileBytes;
using quadrilo::testsupport::TempDir;
using quadrilo::testsupport::writeFileBytes;
namespace store = quadrilo::store;
namespace xls = quadrilo::xls;
namespace archive = quadrilo::archive;
namespace testsupport = quadrilo::testsupport;

namespace {

using quadrilo::testsupport::s;

// The exact usage text the tool writes to standard error on a usage error. UsageErrors compares
// whole messages against it, so this text must change whenever the tool's help does.
const char* const kUsage =
    "Uso:\n"
    "  quadrilo-archivio nuovo CARTELLA [--utente NOME [--password PWD]] [--password-utenti PWD] [--password-excel PWD]\n"
    "  quadrilo-archivio utente CARTELLA|URI --utente NOME [--password PWD] [--password-utenti PWD] [--password-excel PWD]\n"
    "  quadrilo-archivio mostra FILE [--password PWD]\n"
    "  quadrilo-archivio copia ORIGINE DESTINAZIONE [--password PWD]\n"
    "  quadrilo-archivio ripristina CARTELLA COPIA\n"
    "  quadrilo-archivio giornaliero FILE|URI AAAA-MM-GG USCITA.pdf [--password PWD]\n"
    "  quadrilo-archivio verifica FILE|URI [--password PWD]\n"
    "  quadrilo-archivio storico FILE|URI [REGISTRO NUMERO] [--password PWD]\n"
    "  quadrilo-archivio protocolla-email ARCHIVIO MESSAGGIO.eml... [--registro entrata|uscita] [--utente NOME]\n"
    "  quadrilo-archivio chiudi-anno CARTELLA ANNO [--utente NOME]\n"
    "  quadrilo-archivio crea-database URI --utente NOME [--password PWD] [--password-utenti PWD] [--password-excel PWD]\n"
    "  quadrilo-archivio protocolla CARTELLA|URI --registro entrata|uscita --oggetto TESTO\n"
    "      (--mittente|--destinatario) NOME [--data GG/MM/AAAA] [--tipo-corrispondenza T] [--tipo-documento T]\n"
    "      [--data-documento GG/MM/AAAA] [--nota T] [--allegati T] [--settore T] [--assegnato T] [--utente NOME]\n"
    "      [--richiesta CHIAVE]\n"
    "  quadrilo-archivio porta-su-database FILE URI\n"
    "  quadrilo-archivio esporta URI FILE [--password PWD]\n"
    "URI è l'indirizzo di un archivio condiviso PostgreSQL (postgresql://server/database?user=NOME).\n"
    "Una password \"-\" si legge come una riga dallo standard input; una password che manca\n"
    "si chiede due volte sul terminale.\n";

// Deleter that lets unique_ptr close the FILE handles made by std::tmpfile and by fdopen; fclose
// on an fdopen handle also closes the descriptor it wraps.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Flushes so that buffered writes reach the file, then rewinds so that reading starts at offset 0.
// The file is never truncated, so reading the same FILE after a second run returns both runs'
// text, which is why the terminal test checks with endsWith and contains.
QString contentOf(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(n));
    return QString::fromUtf8(bytes);
}

// status stays -1 when a temporary file cannot be made, a value the expected exit codes 0, 1 and 2
// never take.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// The tool run with input as its standard input.
ToolRun runTool(const QStringList& arguments, const QByteArray& input = {})
{
    std::unique_ptr<std::FILE, FileCloser> in(std::tmpfile());
    std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
    EXPECT_TRUE(in && out && err);
    if (!in || !out || !err)
        return {};
    // The input is written and then rewound, so the tool reads it from the start. With empty input
    // the stream is empty, which is the case where a "-" password finds no line.
    std::fwrite(input.constData(), 1, static_cast<std::size_t>(input.size()), in.get());
    std::rewind(in.get());
    ToolRun run;
    // The tool runs in the test process: its exit status is the return value, and its output goes
    // only to the two temporary files.
    run.status = quadrilo::archivio::run(arguments, in.get(), out.get(), err.get());
    run.out = contentOf(out.get());
    run.err = contentOf(err.get());
    return run;
}

QString xlsFixture(const char* file)
{
    return fixturePath(QStringLiteral("xls/") + s(file));
}

QStringList lines(const QString& text)
{
    // Empty parts are dropped, so the trailing newline of a listing adds no empty element and a
    // whole listing can be compared line by line.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts the listing lines of one sheet. The sheet name is matched together with its tab, so
// "Entrata" never counts a sheet whose name merely begins with it.
int linesOfSheet(const QString& listing, const char* sheet)
{
    int n = 0;
    for (const QString& line : lines(listing))
        if (line.startsWith(s(sheet) + QLatin1Char('\t')))
            ++n;
    return n;
}

} // namespace

// --- nuovo -------------------------------------------------------------------

TEST(ArchiveToolNew, CreatesTheWorkbookAndTheAttachmentFolder)
{
    TempDir dir;
    const QString folder = dir.filePath(s("ufficio/archivio"));
    // The folder is two levels below an existing directory, so nuovo must create the missing
    // parents.
    const ToolRun run = runTool({s("nuovo"), folder});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString path = folder + s("/Protocollo.xls");
    // admin/admin is no secret: it is said aloud.
    EXPECT_EQ(run.out, s("Creato ") + path
                           + s(" (utente admin).\nL'utente admin entra con la password admin; la password dell'area utenti è admin, "
                               "quella di Excel è admin.\nCambiarle dal programma (Utenti/Password) prima di registrarvi dei protocolli.\n"));
    // 0600 leaves the workbook readable and writable by its owner only.
    EXPECT_EQ(quadrilo::testsupport::fileMode(path), 0600);
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(QFileInfo(folder + s("/Prot")).isDir());
    // Hidden entries are listed too, so the check shows that no lock or temporary file is left
    // beside the workbook and the Prot folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{s("Prot"), s("Protocollo.xls")}));

    // Encrypted with the program's password.
    xls::ReadOptions options;
    options.password = s("Mora4715");
    // requireEncryption makes the read fail on a file that is not encrypted, so a success proves
    // the workbook was written encrypted with the program's own password.
    options.requireEncryption = true;
    auto read = xls::readWorkbookFile(path, options);
    ASSERT_TRUE(read) << read.error().detail;
    // A new archive has four sheets, from Entrata first to Varie last; the headers test lists
    // Uscita and Cliente in between.
    ASSERT_EQ(read->workbook.sheets.size(), 4u);
    EXPECT_EQ(read->workbook.sheets[0].name, s("Entrata"));
    EXPECT_EQ(read->workbook.sheets[3].name, s("Varie"));
}

TEST(ArchiveToolNew, NeverOverwritesAnExistingWorkbook)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path()}).status, 0);
    const QString path = dir.filePath(s("Protocollo.xls"));
    // The bytes are kept so that the refused run can be shown to leave the file exactly as it was.
    const QByteArray before = readFileBytes(path);

    const ToolRun again = runTool({s("nuovo"), dir.path(), s("--utente"), s("altro"), s("--password"), s("altra")});
    // A refusal ends with status 1, its message on standard error and nothing on standard output.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, s("Il file ") + path + s(" esiste già: non viene sovrascritto.\n"));
    EXPECT_EQ(again.out, QString());
    EXPECT_EQ(readFileBytes(path), before);

    // Not even a file that is no workbook at all.
    TempDir other;
    const QString foreign = other.filePath(s("Protocollo.xls"));
    // A file that is not a workbook at all sits under the workbook's name, and nuovo still refuses
    // to write over it.
    ASSERT_TRUE(writeFileBytes(foreign, "appunti"));
    EXPECT_EQ(runTool({s("nuovo"), other.path()}).status, 1);
    EXPECT_EQ(readFileBytes(foreign), QByteArray("appunti"));
}

TEST(ArchiveToolNew, UserAndPasswordGoIntoTheUsersTable)
{
    TempDir dir;
    // The password "0123" is passed as text, so the listing must keep its leading zero.
    const ToolRun run = runTool({s("nuovo"), dir.path(), s("--utente"), s("mario.rossi"), s("--password"), s("0123")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, s("Creato ") + dir.filePath(s("Protocollo.xls")) + s(" (utente mario.rossi).\n"));

    const ToolRun shown = runTool({s("mostra"), dir.filePath(s("Protocollo.xls"))});
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    const QStringList listed = lines(shown.out);
    // Going by the header row of Varie, K is ID, N is USERID and O is PWD; IT1 holds 2, the id the
    // next user will get, as the export test reads it at row 1, column 254.
    EXPECT_TRUE(listed.contains(s("Varie\tK2\tnumber\t1")));
    EXPECT_TRUE(listed.contains(s("Varie\tN2\ttext\tmario.rossi")));
    EXPECT_TRUE(listed.contains(s("Varie\tO2\ttext\t0123")));
    EXPECT_TRUE(listed.contains(s("Varie\tIT1\tnumber\t2")));
    // Neither area is open to anyone: both access passwords are the user's.
    EXPECT_TRUE(listed.contains(s("Varie\tV2\ttext\t0123")));
    EXPECT_TRUE(listed.contains(s("Varie\tW2\ttext\t0123")));

    TempDir other;
    // Each option sets one access password: --password-utenti sets W2 (PWD UTENTI) and
    // --password-excel sets V2 (PWD EXCEL).
    ASSERT_EQ(runTool({s("nuovo"), other.path(), s("--password-utenti"), s("area"), s("--password-excel"), s("xl")}).status, 0);
    const QStringList given = lines(runTool({s("mostra"), other.filePath(s("Protocollo.xls"))}).out);
    EXPECT_TRUE(given.contains(s("Varie\tW2\ttext\tarea")));
    EXPECT_TRUE(given.contains(s("Varie\tV2\ttext\txl")));
}

TEST(ArchiveToolNew, UsageErrors)
{
    TempDir dir;
    const QString folder = dir.filePath(s("nuovo"));
    // A usage case pairs the arguments with the exact standard-error text expected.
    struct Case {
        QStringList arguments;
        QString err;
    };
    // Each case must end with status 2 and an empty standard output. --utente without --password
    // asks for the password, while --password alone is a usage error. "-" with an empty standard
    // input finds no line. The last case expects a four-digit year and suggests the year before
    // the current one, computed from today's date just as the tool's message is.
    const Case cases[] = {
        {{s("nuovo"), folder, s("--utente"), s("mario")},
         s("Manca la password dell'utente mario: indicarla con --password (\"-\" per leggerla dallo standard input).\n")},
        {{s("nuovo"), folder, s("--password"), s("segreta")}, s(kUsage)},
        {{s("nuovo"), folder, s("--utente"), s("mario"), s("--password"), s("-")},
         s("nessuna password dell'utente dallo standard input\n") + s(kUsage)},
        {{s("nuovo")}, s(kUsage)},
        {{s("nuovo"), folder, s("altro")}, s(kUsage)},
        {{s("nuovo"), folder, s("--utente")}, s("manca il valore di --utente\n") + s(kUsage)},
        {{s("nuovo"), folder, s("--forza")}, s("opzione sconosciuta: --forza\n") + s(kUsage)},
        {{s("nuovo"), folder, s("--utente"), QString(), s("--password"), QString()},
         s("Nome utente e password non possono essere vuoti.\n")},
        {{}, s(kUsage)},
        {{s("elimina"), folder}, s(kUsage)},
        {{s("mostra")}, s(kUsage)},
        {{s("copia"), folder}, s(kUsage)},
        {{s("chiudi-anno"), folder, s("duemila")}, s(kUsage)},
        {{s("chiudi-anno"), folder, s("26")}, s("L'anno deve essere scritto con quattro cifre, per esempio %1.\n").arg(QDate::currentDate().year() - 1)},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's arguments to any failure inside the loop, so a failing case
        // can be found among the others.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, QString());
    }
    // None of them created anything.
    EXPECT_EQ(dir.entries(), QStringList());
}

// --- mostra ------------------------------------------------------------------

TEST(ArchiveToolShow, ListsTheHeadersOfANewArchive)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path()}).status, 0);
    const ToolRun run = runTool({s("mostra"), dir.filePath(s("Protocollo.xls"))});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    // The listing ends with a newline; lines() would hide its absence.
    ASSERT_TRUE(run.out.endsWith(QLatin1Char('\n')));
    const QStringList listed = lines(run.out);

    // Row 1 of every sheet in listing order. IT1, in Varie, is the only header cell that holds a
    // number rather than text.
    const QStringList expectedHeaders = {
        s("Entrata\tA1\ttext\tN.Prot."),
        s("Entrata\tB1\ttext\tData"),
        s("Entrata\tC1\ttext\tTipo Corrispondenza"),
        s("Entrata\tD1\ttext\tTipo Documento"),
        s("Entrata\tE1\ttext\tData Doc."),
        s("Entrata\tF1\ttext\tMittente"),
        s("Entrata\tG1\ttext\tOggetto"),
        s("Entrata\tH1\ttext\tNota"),
        s("Entrata\tI1\ttext\tAllegati"),
        s("Entrata\tJ1\ttext\tSettore"),
        s("Entrata\tK1\ttext\tAssegnato"),
        s("Uscita\tA1\ttext\tN.Prot."),
        s("Uscita\tB1\ttext\tData"),
        s("Uscita\tC1\ttext\tTipo Corrispondenza"),
        s("Uscita\tD1\ttext\tTipo Documento"),
        s("Uscita\tE1\ttext\tData Doc."),
        s("Uscita\tF1\ttext\tDestinatario"),
        s("Uscita\tG1\ttext\tOggetto"),
        s("Uscita\tH1\ttext\tNota"),
        s("Uscita\tI1\ttext\tAllegati"),
        s("Uscita\tJ1\ttext\tSettore"),
        s("Uscita\tK1\ttext\tAssegnato"),
        s("Cliente\tA1\ttext\tID"),
        s("Cliente\tB1\ttext\tRagione Sociale/Cognome Nome"),
        s("Cliente\tC1\ttext\tTipoContatto"),
        s("Cliente\tD1\ttext\tData"),
        s("Cliente\tE1\ttext\tIndirizzo"),
        s("Cliente\tF1\ttext\tCAP"),
        s("Cliente\tG1\ttext\tLocalità"),
        s("Cliente\tH1\ttext\tPR"),
        s("Cliente\tI1\ttext\tTelefono"),
        s("Cliente\tJ1\ttext\tFax"),
        s("Cliente\tK1\ttext\tCellulare"),
        s("Cliente\tL1\ttext\tEmail"),
        s("Cliente\tM1\ttext\tCodice Fiscale"),
        s("Cliente\tN1\ttext\tPartita IVA"),
        s("Cliente\tO1\ttext\tReferente/Rappresentante"),
        s("Cliente\tP1\ttext\tAnnotazioni"),
        s("Cliente\tQ1\ttext\tNota"),
        s("Varie\tA1\ttext\tTipoCorrispondenza"),
        s("Varie\tB1\ttext\tTipoDocumento"),
        s("Varie\tC1\ttext\tSettore"),
        s("Varie\tD1\ttext\tAssegnata"),
        s("Varie\tE1\ttext\tTipoContatto"),
        s("Varie\tK1\ttext\tID"),
        s("Varie\tL1\ttext\tCognome"),
        s("Varie\tM1\ttext\tNome"),
        s("Varie\tN1\ttext\tUSERID"),
        s("Varie\tO1\ttext\tPWD"),
        s("Varie\tP1\ttext\tAccesso"),
        s("Varie\tR1\ttext\tIntestatario"),
        s("Varie\tS1\ttext\tSede"),
        s("Varie\tT1\ttext\tCodiceFiscale"),
        s("Varie\tU1\ttext\tP.IVA"),
        s("Varie\tV1\ttext\tPWD EXCEL"),
        s("Varie\tW1\ttext\tPWD UTENTI"),
        s("Varie\tIT1\tnumber\t2"),
    };
    // Row 1 of every sheet, in order, at the start of each sheet's block.
    QStringList rowOne;
    // Keeps the lines whose cell address has row 1: the leading letters are stripped, so "IT1"
    // becomes "1" and is kept, while "A10" becomes "10" and is not.
    for (const QString& line : listed) {
        QString cell = line.section(QLatin1Char('\t'), 1, 1);
        while (!cell.isEmpty() && cell.front().isLetter())
            cell.remove(0, 1);
        if (cell == QLatin1String("1"))
            rowOne << line;
    }
    EXPECT_EQ(rowOne, expectedHeaders);
    // The listing begins with Entrata's eleven headers, so the sheets are listed in workbook
    // order.
    EXPECT_EQ(listed.mid(0, 11), expectedHeaders.mid(0, 11));
    // A new register holds only its header row, A to K, hence 11 lines; Cliente's headers run from
    // A to Q, hence 17.
    EXPECT_EQ(linesOfSheet(run.out, "Entrata"), 11);
    EXPECT_EQ(linesOfSheet(run.out, "Uscita"), 11);
    EXPECT_EQ(linesOfSheet(run.out, "Cliente"), 17);
    // Varie row 2 holds the first user, admin with the password admin, with id 1 in K2.
    EXPECT_TRUE(listed.contains(s("Varie\tN2\ttext\tadmin")));
    EXPECT_TRUE(listed.contains(s("Varie\tO2\ttext\tadmin")));
    EXPECT_TRUE(listed.contains(s("Varie\tK2\tnumber\t1")));
    // No counters yet.
    EXPECT_FALSE(run.out.contains(s("\tIV1\t")));
    EXPECT_FALSE(run.out.contains(s("\tIU1\t")));
}

TEST(ArchiveToolShow, ValuesAndEscapes)
{
    TempDir dir;
    const QString path = dir.filePath(s("Valori.xls"));
    // A workbook built in memory with every kind of cell and every character the listing must
    // escape, plus a second sheet to show the order of sheets.
    store::Workbook book;
    store::Sheet sheet = *book.addSheet(s("Valori"));
    sheet.setText(1, 1, s("a\tb"));
    sheet.setText(2, 1, s("riga uno\nriga due"));
    sheet.setText(3, 1, s("C:\\Documenti\\prot"));
    sheet.setText(4, 1, s("a\r\nb"));
    sheet.setText(5, 1, s("\\t non è una tabulazione"));
    sheet.setText(6, 1, s("  spazi  "));
    sheet.setNumber(1, 2, 0.974);
    sheet.setNumber(2, 2, -21.59);
    sheet.setNumber(3, 2, 1234);
    sheet.setNumber(4, 2, -5);
    sheet.setNumber(5, 2, 0.1 + 0.2);
    sheet.setNumber(6, 2, 0);
    sheet.setDate(1, 3, QDate(2026, 12, 7));
    // A date with a time is listed in ISO form with a "T", whereas a date alone (C1) is listed
    // without a time.
    sheet.setDateTime(2, 3, QDateTime(QDate(2026, 12, 7), QTime(10, 30), Qt::UTC));
    sheet.setBoolean(1, 4, true);
    sheet.setBoolean(2, 4, false);
    sheet.setValue(3, 4, store::CellValue::fromError(xls::CellError::DivZero));
    sheet.setText(7, 1, s("00184"));
    store::Sheet second = *book.addSheet(s("Secondo foglio"));
    second.setText(1, 1, s("ultimo"));

    store::SessionOptions options;
    // Saved with the program's own password, so mostra opens it with no --password given.
    options.password = s("Mora4715");
    auto saved = store::saveWorkbookFile(book.data(), path, options);
    ASSERT_TRUE(saved) << saved.error().detail.toStdString();

    const ToolRun run = runTool({s("mostra"), path});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Cells are listed row by row, left to right, and empty cells such as C3 are skipped. Tab,
    // newline, carriage return and backslash come out as \t, \n, \r and \\, so a literal "\t"
    // typed in the cell comes out as "\\t". Spaces and leading zeros are kept, and 0.1 + 0.2 is
    // printed as 0.3.
    EXPECT_EQ(run.out, s("Valori\tA1\ttext\ta\\tb\n"
                         "Valori\tB1\tnumber\t0.974\n"
                         "Valori\tC1\tdate\t2026-12-07\n"
                         "Valori\tD1\tbool\tTRUE\n"
                         "Valori\tA2\ttext\triga uno\\nriga due\n"
                         "Valori\tB2\tnumber\t-21.59\n"
                         "Valori\tC2\tdate\t2026-12-07T10:30:00\n"
                         "Valori\tD2\tbool\tFALSE\n"
                         "Valori\tA3\ttext\tC:\\\\Documenti\\\\prot\n"
                         "Valori\tB3\tnumber\t1234\n"
                         "Valori\tD3\terror\t#DIV/0!\n"
                         "Valori\tA4\ttext\ta\\r\\nb\n"
                         "Valori\tB4\tnumber\t-5\n"
                         "Valori\tA5\ttext\t\\\\t non è una tabulazione\n"
                         "Valori\tB5\tnumber\t0.3\n"
                         "Valori\tA6\ttext\t  spazi  \n"
                         "Valori\tB6\tnumber\t0\n"
                         "Valori\tA7\ttext\t00184\n"
                         "Secondo foglio\tA1\ttext\tultimo\n"));
}

TEST(ArchiveToolShow, FilesThatCannotBeReadFailWithAMessage)
{
    TempDir dir;
    const QString missing = dir.filePath(s("Protocollo.xls"));
    // A missing file gives status 1 with a message of its own, distinct from the message for a
    // file that is not a workbook.
    const ToolRun none = runTool({s("mostra"), missing});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, QString());
    EXPECT_EQ(none.err, s("Impossibile leggere il file ") + missing + s(".\n"));

    const QString garbage = dir.filePath(s("garbage.xls"));
    // 3000 bytes of one filler value, enough to be read and rejected as not being a workbook.
    ASSERT_TRUE(writeFileBytes(garbage, QByteArray(3000, '\x5A')));
    const ToolRun bad = runTool({s("mostra"), garbage});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, QString());
    EXPECT_EQ(bad.err, s("Il file ") + garbage + s(" non è una cartella di lavoro di Excel.\n"));

    const QString xlsx = dir.filePath(s("nuovo.xls"));
    // For a file with this header the expected message names the .xlsx format and asks for a
    // resave in the .xls format.
    ASSERT_TRUE(writeFileBytes(xlsx, QByteArray("PK\x03\x04", 4) + QByteArray(200, '\0')));
    const ToolRun zip = runTool({s("mostra"), xlsx});
    EXPECT_EQ(zip.status, 1);
    EXPECT_EQ(zip.err, s("Il file ") + xlsx
                           + s(" è nel formato .xlsx: occorre salvarlo come \"Cartella di lavoro di Excel 97-2003\" (.xls).\n"));

    // This fixture is rejected for its older format, with a message of its own.
    const ToolRun biff5 = runTool({s("mostra"), xlsFixture("xor-biff5-excel2002.xls"), s("--password"), s("password")});
    EXPECT_EQ(biff5.status, 1);
    EXPECT_EQ(biff5.err, s("Il file ") + xlsFixture("xor-biff5-excel2002.xls")
                             + s(" è nel formato di Excel 95 o precedente: occorre salvarlo come \"Cartella di lavoro di Excel "
                                 "97-2003\" (.xls).\n"));

    // A password that does not open the file is reported as incorrect, separately from an
    // unreadable file.
    const ToolRun wrong = runTool({s("mostra"), xlsFixture("rc4-standard-pwtest2.xls"), s("--password"), s("pwtest3")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, QString());
    EXPECT_EQ(wrong.err, s("La password del file ") + xlsFixture("rc4-standard-pwtest2.xls") + s(" non è corretta.\n"));
    // Without a password only the program's own is tried.
    EXPECT_EQ(runTool({s("mostra"), xlsFixture("rc4-standard-pwtest2.xls")}).status, 1);
}

TEST(ArchiveToolShow, ProgramPasswordIsTriedAfterTheGivenOne)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path()}).status, 0);
    const QString path = dir.filePath(s("Protocollo.xls"));
    const ToolRun plain = runTool({s("mostra"), path});
    // A wrong --password still opens the archive because the program's own password is tried after
    // it; the listing equals the one made without any --password.
    const ToolRun withOther = runTool({s("mostra"), path, s("--password"), s("non-questa")});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(withOther.status, 0) << withOther.err.toStdString();
    EXPECT_EQ(withOther.out, plain.out);
}

TEST(ArchiveToolShow, FixtureListingMatchesTheOracle)
{
    // One plain and one encrypted file written by Excel.
    struct Case {
        const char* file;
        const char* password;
    };
    // A null password means no --password is passed, so the plain file is read without one.
    for (const Case& c : {Case{"rk-numbers-excel.xls", nullptr}, Case{"rc4-cryptoapi-128bit-macexcel.xls", "Password1234_"}}) {
        SCOPED_TRACE(c.file);
        QStringList arguments{s("mostra"), xlsFixture(c.file)};
        if (c.password)
            arguments << s("--password") << s(c.password);
        const ToolRun run = runTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        // The expected listing lives next to each fixture, with the suffix .expected.tsv.
        QString expected = QString::fromUtf8(readFileBytes(xlsFixture(c.file) + s(".expected.tsv")));
        // The expected files mark date cells as "xldate" while the tool writes "date"; after this
        // replacement the two must match exactly.
        expected.replace(s("\txldate\t"), s("\tdate\t"));
        EXPECT_EQ(run.out, expected);
    }
}

// --- copia -------------------------------------------------------------------

TEST(ArchiveToolCopy, CopyWithPasswordListsLikeTheOriginal)
{
    TempDir dir;
    const QString source = xlsFixture("rc4-standard-excel-cyrillic-sheets.xls");
    const QString target = dir.filePath(s("copia.xls"));
    const QByteArray sourceBytes = readFileBytes(source);

    const ToolRun copy = runTool({s("copia"), source, target, s("--password"), s("password")});
    ASSERT_EQ(copy.status, 0) << copy.err.toStdString();
    EXPECT_EQ(copy.err, QString());
    // The source is read only, and its bytes are unchanged after the copy.
    EXPECT_EQ(readFileBytes(source), sourceBytes);

    const ToolRun original = runTool({s("mostra"), source, s("--password"), s("password")});
    const ToolRun copied = runTool({s("mostra"), target, s("--password"), s("password")});
    ASSERT_EQ(original.status, 0) << original.err.toStdString();
    ASSERT_EQ(copied.status, 0) << copied.err.toStdString();
    // Non-empty output keeps the equality below from passing on two empty listings.
    EXPECT_FALSE(original.out.isEmpty());
    EXPECT_EQ(copied.out, original.out);

    // The copy carries that password, not the program's.
    xls::ReadOptions options;
    options.password = s("password");
    options.requireEncryption = true;
    EXPECT_TRUE(xls::readWorkbookFile(target, options));
    // The program's password fails with WrongPassword specifically, which shows that the copy is
    // encrypted with the given password and not merely unreadable.
    options.password = s("Mora4715");
    auto withProgramPassword = xls::readWorkbookFile(target, options);
    ASSERT_FALSE(withProgramPassword);
    EXPECT_EQ(withProgramPassword.error().code, xls::ErrorCode::WrongPassword);
}

TEST(ArchiveToolCopy, CopyWithoutPasswordUsesTheProgramOneAndNamesWhatWasLeftOut)
{
    TempDir dir;
    const QString source = xlsFixture("dates-1900-macexcel.xls");
    const QString target = dir.filePath(s("Protocollo.xls"));
    const ToolRun copy = runTool({s("copia"), source, target});
    ASSERT_EQ(copy.status, 0) << copy.err.toStdString();
    // Anything the copy could not carry is named on standard output after "Non copiati: ";
    // formulas are kept only as their last value.
    EXPECT_TRUE(copy.out.startsWith(s("Non copiati: "))) << copy.out.toStdString();
    EXPECT_TRUE(copy.out.contains(s("formule (resta il loro ultimo valore)"))) << copy.out.toStdString();
    EXPECT_TRUE(copy.out.endsWith(s(".\n")));

    xls::ReadOptions options;
    options.password = s("Mora4715");
    options.requireEncryption = true;
    auto read = xls::readWorkbookFile(target, options);
    ASSERT_TRUE(read) << read.error().detail;
    // Reading the copy reports nothing dropped, since what it holds is already values only.
    EXPECT_EQ(read->workbook.dropped, xls::DroppedContent::None);

    const ToolRun original = runTool({s("mostra"), source});
    const ToolRun copied = runTool({s("mostra"), target});
    ASSERT_EQ(copied.status, 0);
    EXPECT_EQ(copied.out, original.out);
    // Formula results stay as values.
    EXPECT_TRUE(copied.out.contains(s("Sheet1\tC1\ttext\t1900-01-01\n")));
}

TEST(ArchiveToolCopy, UnreadableSourceWritesNothing)
{
    TempDir dir;
    const QString source = dir.filePath(s("rotto.xls"));
    ASSERT_TRUE(writeFileBytes(source, "non sono un file di Excel"));
    const QString target = dir.filePath(s("copia.xls"));
    const ToolRun copy = runTool({s("copia"), source, target});
    EXPECT_EQ(copy.status, 1);
    EXPECT_EQ(copy.err, s("Il file ") + source + s(" non è una cartella di lavoro di Excel.\n"));
    // Only the source remains in the folder: a failed copy leaves no target file, whole or
    // partial.
    EXPECT_EQ(dir.entries(), QStringList{s("rotto.xls")});
}

// --- utente ------------------------------------------------------------------

TEST(ArchiveToolUser, ResetsOrAddsAUserAndSetsTheAccessPasswordsButNotWhileTheWorkbookIsHeld)
{
    TempDir dir;
    // nuovo with a user sets both access passwords to that user's password, which is why V2 still
    // reads "vecchia" after only the users-area password is changed below.
    ASSERT_EQ(runTool({s("nuovo"), dir.path(), s("--utente"), s("mario"), s("--password"), s("vecchia")}).status, 0);
    const QString path = dir.filePath(s("Protocollo.xls"));

    // The password read from standard input, out of sight of other users.
    const ToolRun reset = runTool({s("utente"), dir.path(), s("--utente"), s("mario"), s("--password"), s("-")}, "nuova\n");
    ASSERT_EQ(reset.status, 0) << reset.err.toStdString();
    // An existing login gets a new password; the user is not added twice.
    EXPECT_EQ(reset.out, s("Nuova password per l'utente mario.\n"));
    // A user added has no say over the access passwords unless they are given.
    const ToolRun added = runTool({s("utente"), dir.path(), s("--utente"), s("lucia"), s("--password"), s("pl"),
                                   s("--password-utenti"), s("-")}, "area\n");
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    // The message names the users-area password as set because --password-utenti was given; the
    // spreadsheet-access password is not mentioned and stays as it was.
    EXPECT_EQ(added.out, s("Aggiunto l'utente lucia; impostata la password dell'area utenti.\n"));
    const QStringList listed = lines(runTool({s("mostra"), path}).out);
    // Checked: O2 is mario's new password, row 3 is lucia with id 2, W2 is the users-area password
    // read from standard input, and V2 is unchanged.
    for (const char* cell : {"Varie\tO2\ttext\tnuova", "Varie\tK3\tnumber\t2", "Varie\tN3\ttext\tlucia",
                             "Varie\tO3\ttext\tpl", "Varie\tW2\ttext\tarea", "Varie\tV2\ttext\tvecchia"})
        EXPECT_TRUE(listed.contains(s(cell))) << cell;

    // Refused while the program holds the workbook.
    store::SessionOptions options;
    options.password = s("Mora4715");
    // WorkbookSession::open holds the workbook the way the program does; held keeps it open until
    // the end of the test.
    auto held = store::WorkbookSession::open(path, options);
    ASSERT_TRUE(held);
    const QByteArray before = readFileBytes(path);
    const ToolRun refused = runTool({s("utente"), dir.path(), s("--utente"), s("mario"), s("--password"), s("x")});
    EXPECT_EQ(refused.status, 1);
    // The refusal names the workbook as already open, and the file's bytes stay as they were.
    EXPECT_TRUE(refused.err.contains(s("è già aperto da un altro programma"))) << refused.err.toStdString();
    EXPECT_EQ(readFileBytes(path), before);

    // The standard input here is a temporary file and not a terminal, so a missing password cannot
    // be asked for and the tool stops with status 2.
    EXPECT_EQ(runTool({s("utente"), dir.path(), s("--utente"), s("mario")}).status, 2) << "no password, no terminal to ask on";
}

// On a terminal a missing password is asked twice, without echo.
TEST(ArchiveToolUser, AMissingPasswordIsAskedTwiceOnATerminal)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path(), s("--utente"), s("mario"), s("--password"), s("vecchia")}).status, 0);
    int master = -1;
    int slave = -1;
    // openpty gives a master and a slave end. The tool reads the slave as its terminal, and the
    // test types into the master.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Wrapping the slave descriptor in a FILE lets the tool read it like any standard input;
    // closing it at scope end also closes the slave.
    std::unique_ptr<std::FILE, FileCloser> terminal(::fdopen(slave, "r"));
    std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
    // The user types both lines once the tool has turned the echo off.
    const auto answer = [&](const char* typed) {
        // The typist polls the terminal mode up to 5000 times, 1 ms apart, for ECHO to go off, and
        // only then writes both lines at once; text written earlier would be echoed back. If echo
        // never goes off it writes anyway after the wait, and the echo check below then finds the
        // typed word.
        std::thread typist([&] {
            for (int i = 0; i < 5000; ++i) {
                termios mode {};
                if (::tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ECHO))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(::write(master, typed, std::strlen(typed)), static_cast<ssize_t>(std::strlen(typed)));
        });
        // Both calls share the same out and err files, so err holds the text of every run so far.
        const int status = quadrilo::archivio::run({s("utente"), dir.path(), s("--utente"), s("mario")}, terminal.get(), out.get(), err.get());
        typist.join();
        return status;
    };
    // Two different lines give status 2, and nothing is changed.
    EXPECT_EQ(answer("prima\nseconda\n"), 2);
    EXPECT_TRUE(contentOf(err.get()).endsWith(s("Le due password non coincidono: nulla è stato fatto.\n")));
    EXPECT_EQ(answer("segreta\nsegreta\n"), 0);
    // Each prompt goes to standard error and is followed by a line break of its own after the
    // unechoed line.
    EXPECT_TRUE(contentOf(err.get()).contains(s("Nuova password dell'utente mario: \nRipetere la password: \n")));
    char echoed[256] = {};
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const ssize_t n = ::read(master, echoed, sizeof echoed - 1);
    // n <= 0 means nothing was echoed. Otherwise the echoed bytes must not contain the password;
    // echoed is zero-filled, so strstr stops within the buffer.
    EXPECT_FALSE(n > 0 && std::strstr(echoed, "segreta")) << "typed without echo";
    ::close(master);
    // The second, matching attempt set mario's password in O2.
    EXPECT_TRUE(lines(runTool({s("mostra"), dir.filePath(s("Protocollo.xls"))}).out).contains(s("Varie\tO2\ttext\tsegreta")));
}

TEST(ArchiveToolCopy, NeverWritesOverAHeldWorkbookOrAFileThatIsNoWorkbook)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path()}).status, 0);
    const QString target = dir.filePath(s("Protocollo.xls"));
    const QString source = xlsFixture("rk-numbers-excel.xls");
    store::SessionOptions options;
    options.password = s("Mora4715");
    auto held = store::WorkbookSession::open(target, options);
    ASSERT_TRUE(held);
    const QByteArray before = readFileBytes(target);
    // copia refuses a target that the program holds, and the target's bytes stay unchanged.
    EXPECT_EQ(runTool({s("copia"), source, target}).status, 1);
    EXPECT_EQ(readFileBytes(target), before);
    (*held)->close();
    EXPECT_EQ(runTool({s("copia"), source, target}).status, 0);

    const QString notes = dir.filePath(s("appunti.txt"));
    ASSERT_TRUE(writeFileBytes(notes, "lista della spesa"));
    // The target exists but is not a workbook, so it is refused and its content is kept.
    const ToolRun refused = runTool({s("copia"), source, notes});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, s("Il file ") + notes + s(" non è una cartella di lavoro di Excel: non viene sovrascritto.\n"));
    EXPECT_EQ(readFileBytes(notes), QByteArray("lista della spesa"));
}

// --- giornaliero and ripristina -----------------------------------------------

TEST(ArchiveToolDaily, EveryProtocolOfTheDayAndNoOtherInOrderWithItsFingerprint)
{
    TempDir dir;
    store::Workbook book = store::layout::createArchive(s("admin"), s("admin"));
    // Varie row 2, column 18 (R, headed Intestatario) holds the owner's name, which the register
    // prints.
    book.sheet(s("Varie"))->setText(2, 18, s("Comune di Prova"));
    auto entrata = *book.sheet(s("Entrata"));
    // The records are out of order and spread over the 8th, 9th and 10th. On the 9th, number 12
    // (BETA) comes before number 11 (ALFA) in the rows, so the sorting is what puts ALFA first.
    const struct {
        int number;
        QDate day;
        const char* who;
    } records[] = {{12, QDate(2026, 12, 9), "BETA"}, {3, QDate(2026, 12, 8), "IERI"}, {11, QDate(2026, 12, 9), "ALFA"},
                   {13, QDate(2026, 12, 10), "DOMANI"}};
    int row = 2;
    for (const auto& record : records) {
        // Columns 1, 2, 6 and 7 are N.Prot., Data, Mittente and Oggetto, as the header listing
        // shows.
        entrata.setNumber(row, 1, record.number);
        entrata.setDate(row, 2, record.day);
        entrata.setText(row, 6, s(record.who));
        // A tab inside the subject checks that the PDF text and the fingerprint cope with it.
        entrata.setText(row, 7, s("Oggetto\tcon tab"));
        ++row;
    }
    book.sheet(s("Uscita"))->setNumber(2, 1, 4);
    book.sheet(s("Uscita"))->setDate(2, 2, QDate(2026, 12, 9));
    book.sheet(s("Uscita"))->setText(2, 6, s("RISPOSTA"));
    const QString path = dir.filePath(s("Protocollo.xls"));
    store::SessionOptions options;
    options.password = s("Mora4715");
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));

    const QString pdf = dir.filePath(s("giorno.pdf"));
    const ToolRun run = runTool({s("giornaliero"), path, s("2026-12-09"), pdf});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The fingerprint is written beside the PDF with the suffix .sha256; 64 characters is the
    // hexadecimal length of a SHA-256 digest.
    const QString fingerprint = QString::fromLatin1(readFileBytes(pdf + s(".sha256"))).trimmed();
    EXPECT_EQ(fingerprint.size(), 64);
    // Only the 9th is counted: numbers 11 and 12 in Entrata and 4 in Uscita.
    EXPECT_TRUE(run.out.startsWith(s("Registro giornaliero del 09/12/2026: 2 in entrata, 1 in uscita.\nImpronta SHA-256: ") + fingerprint));
    const QString text = quadrilo::testsupport::pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(s("Comune di Prova"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Entrata: 2 protocolli, dal n. 11 al n. 12")));
    EXPECT_TRUE(text.contains(s("Uscita: 1 protocollo, dal n. 4 al n. 4")));
    EXPECT_LT(text.indexOf(s("ALFA")), text.indexOf(s("BETA"))) << "in number order";
    EXPECT_FALSE(text.contains(s("IERI")) || text.contains(s("DOMANI")));
    EXPECT_TRUE(text.contains(fingerprint));
    // The PDF's metadata declares part 1 of PDF/A.
    EXPECT_TRUE(quadrilo::testsupport::pdfMetadata(pdf).contains(s("pdfaid:part=\"1\""))) << "PDF/A-1b";

    // Same records, same fingerprint; a changed record, another one.
    ASSERT_EQ(runTool({s("giornaliero"), path, s("2026-12-09"), pdf}).status, 0);
    // A second run over the same records writes the same fingerprint; the edit below of row 4
    // (number 11, ALFA) makes it change.
    EXPECT_EQ(QString::fromLatin1(readFileBytes(pdf + s(".sha256"))).trimmed(), fingerprint);
    book.sheet(s("Entrata"))->setText(4, 7, s("Oggetto corretto"));
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));
    ASSERT_EQ(runTool({s("giornaliero"), path, s("2026-12-09"), pdf}).status, 0);
    EXPECT_NE(QString::fromLatin1(readFileBytes(pdf + s(".sha256"))).trimmed(), fingerprint);

    // A day with no records still gives status 0 and a PDF that says so.
    const ToolRun empty = runTool({s("giornaliero"), path, s("2026-12-25"), pdf});
    ASSERT_EQ(empty.status, 0);
    EXPECT_TRUE(quadrilo::testsupport::pdfText(pdf).simplified().contains(s("Nessun protocollo è stato registrato in questo giorno.")));
    // The date must be written as AAAA-MM-GG; "9/12/2026" is a usage error.
    EXPECT_EQ(runTool({s("giornaliero"), path, s("9/12/2026"), pdf}).status, 2);
}

// A busy day runs over pages: each names the day and the owner, goes on
// under the table's header, and is numbered out of all; no header word and
// no word of the data is broken.
TEST(ArchiveToolDaily, ABusyDayIsPagedWithItsHeadingAndHeaderOnEveryPage)
{
    TempDir dir;
    store::Workbook book = store::layout::createArchive(s("admin"), s("admin"));
    book.sheet(s("Varie"))->setText(2, 18, s("Comune di Prova"));
    auto entrata = *book.sheet(s("Entrata"));
    // Sixty records, all on the 9th, with long texts, so that the table runs over at least two
    // pages.
    for (int row = 2; row <= 61; ++row) {
        entrata.setNumber(row, 1, row - 1);
        entrata.setDate(row, 2, QDate(2026, 12, 9));
        entrata.setText(row, 3, s("Raccomandata A/R"));
        entrata.setText(row, 6, s("Agenzia delle Entrate - Direzione Provinciale"));
        entrata.setText(row, 7, s("Richiesta di documentazione integrativa per la pratica edilizia numero %1").arg(row));
        entrata.setText(row, 10, s("Commerciale"));
        entrata.setText(row, 11, s("Settore Amministrativo"));
    }
    const QString path = dir.filePath(s("Protocollo.xls"));
    store::SessionOptions options;
    options.password = s("Mora4715");
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));
    const QString pdf = dir.filePath(s("giorno.pdf"));
    ASSERT_EQ(runTool({s("giornaliero"), path, s("2026-12-09"), pdf}).status, 0);

    // pdfText separates the pages with form feeds, so each element of pages is one page's text.
    const QStringList pages = quadrilo::testsupport::pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    for (int page = 0; page < pages.size(); ++page) {
        const QString text = pages[page];
        EXPECT_TRUE(text.contains(s("Registro giornaliero di protocollo del 09/12/2026")) && text.contains(s("Comune di Prova")))
            << "page " << page + 1;
        // Each page is numbered out of the total, for example "Pagina 2 di 3".
        EXPECT_TRUE(text.contains(s("Pagina %1 di %2").arg(page + 1).arg(pages.size()))) << text.toStdString();
        // These header words and long data words must appear whole on every page, so none of them
        // may be broken across lines.
        for (const char* word : {"Corrispondenza", "Documento", "Settore", "Assegnato", "Commerciale", "Amministrativo"})
            EXPECT_TRUE(text.contains(s(word))) << word << " whole on page " << page + 1;
    }
    // From the second page on, the table's heading says "(segue)".
    EXPECT_TRUE(pages[1].contains(s("Registro in Entrata (segue)")));
}

TEST(ArchiveToolRestore, PutsACopyBackAndKeepsTheReplacedWorkbook)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path()}).status, 0);
    const QString path = dir.filePath(s("Protocollo.xls"));
    TempDir copies;
    // The copy is taken before user "dopo" is added, so restoring it visibly changes the workbook.
    const QString copy = copies.filePath(s("Protocollo-20261201.xls"));
    ASSERT_TRUE(quadrilo::testsupport::copyFile(path, copy));
    ASSERT_EQ(runTool({s("utente"), dir.path(), s("--utente"), s("dopo"), s("--password"), s("x")}).status, 0);
    const QByteArray current = readFileBytes(path);
    // A copy without its checksum: asked first, and No leaves all as it was.
    const ToolRun declined = runTool({s("ripristina"), dir.path(), copy}, "n\n");
    EXPECT_EQ(declined.status, 1);
    EXPECT_TRUE(declined.err.startsWith(s("La copia ") + copy + s(" non ha la sua impronta SHA-256 (") + copy
                                        + s(".sha256): non si può verificare che sia intatta.\nRipristinarla comunque? [s/N] ")))
        << declined.err.toStdString();
    EXPECT_EQ(readFileBytes(path), current);
    // "s" confirms: the workbook becomes the copy byte for byte.
    const ToolRun restored = runTool({s("ripristina"), dir.path(), copy}, "s\n");
    ASSERT_EQ(restored.status, 0) << restored.err.toStdString();
    EXPECT_EQ(readFileBytes(path), readFileBytes(copy));
    EXPECT_TRUE(restored.out.contains(s("Il file sostituito è conservato in ")));
    // Backup holds the replaced workbook and its checksum, and nothing else.
    EXPECT_EQ(QDir(dir.filePath(s("Backup"))).entryList(QDir::Files).size(), 2) << "the replaced workbook and its checksum";
}

// verifica names what was changed outside the program; storico prints the
// history of the archive or of one record, one entry a line.
TEST(ArchiveToolLegalRegister, VerifyAndHistory)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    store::Workbook book = store::layout::createArchive(s("admin"), s("admin"));
    auto entrata = *book.sheet(s("Entrata"));
    entrata.setNumber(2, 1, 1);
    entrata.setText(2, 6, s("ALFA"));
    entrata.setText(2, 7, s("Oggetto\tcon tabulazione"));
    quadrilo::archive::WorkbookArchive archive(book);
    // The first recorded event begins the history, giving four entries: two register starts, the
    // setting and this insertion.
    quadrilo::archive::LegalRegister(archive).recordInsertion({store::layout::RegisterKind::Entrata, 2}, s("mario"),
                                                               QDateTime(QDate(2026, 12, 7), QTime(9, 0)));
    store::SessionOptions options;
    options.password = store::layout::kWorkbookPassword;
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));

    const ToolRun agreed = runTool({s("verifica"), path});
    EXPECT_EQ(agreed.status, 0);
    // A file that agrees gives status 0 and the number of entries together with the last
    // fingerprint.
    EXPECT_TRUE(agreed.out.startsWith(s("I protocolli concordano con il loro storico (4 voci; ultima impronta "))) << agreed.out.toStdString();

    // Given a register and a number, storico prints its header line and that record's entries,
    // here only the insertion.
    const QStringList history = lines(runTool({s("storico"), path, s("Entrata"), s("1")}).out);
    ASSERT_EQ(history.size(), 2);
    EXPECT_TRUE(history[0].startsWith(s("Data e ora\tUtente\tRegistro\tNumero\tOperazione\t")));
    EXPECT_TRUE(history[1].startsWith(s("07/12/2026 09:00:00\tmario\tEntrata\t1\tInserimento\t")));
    // In the history listing a tab inside a field is escaped, so the columns stay apart.
    EXPECT_TRUE(history[1].contains(s("\tOggetto\\tcon tabulazione\t")));
    // 23 tabs make 24 columns, the width of the history sheet, whose column 24 is the fingerprint.
    EXPECT_EQ(history[1].count(QLatin1Char('\t')), 23);
    // The whole history: the header plus its four entries.
    EXPECT_EQ(lines(runTool({s("storico"), path}).out).size(), 5);
    // An unknown register is a usage error, status 2.
    EXPECT_EQ(runTool({s("storico"), path, s("Altro"), s("1")}).status, 2);
    // A file that cannot be read gives status 2, so it is never reported as changed, which is
    // status 1.
    EXPECT_EQ(runTool({s("verifica"), dir.filePath(s("manca.xls"))}).status, 2) << "not read, rather than changed";

    // As a spreadsheet program would change it.
    entrata.setText(2, 7, s("Cambiato"));
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));
    const ToolRun changed = runTool({s("verifica"), path});
    EXPECT_EQ(changed.status, 1);
    // verifica writes the old subject with its raw tab inside the «» marks; only line breaks are
    // escaped, as the next check shows.
    EXPECT_EQ(changed.out, s("Il protocollo 1 in Entrata è stato modificato fuori dal programma: Oggetto «Oggetto\tcon tabulazione» → "
                             "«Cambiato»\n"));
    entrata.setText(2, 7, s("Cambiato\r\nsu due righe"));
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));
    // The carriage return and line feed appear as \r\n, so each difference stays on one output
    // line.
    EXPECT_EQ(lines(runTool({s("verifica"), path}).out),
              QStringList{s("Il protocollo 1 in Entrata è stato modificato fuori dal programma: Oggetto «Oggetto\tcon tabulazione» → "
                            "«Cambiato\\r\\nsu due righe»")});
}

// The daily register lists the day's cancellations with their reasons, and
// the history's last fingerprint of the day.
TEST(ArchiveToolDaily, TheDaysCancellationsAndTheChainHead)
{
    TempDir dir;
    store::Workbook book = store::layout::createArchive(s("admin"), s("admin"));
    auto entrata = *book.sheet(s("Entrata"));
    entrata.setNumber(2, 1, 1);
    entrata.setDate(2, 2, QDate(2026, 12, 7));
    entrata.setText(2, 6, s("ALFA"));
    quadrilo::archive::WorkbookArchive archive(book);
    quadrilo::archive::LegalRegister legal(archive);
    const QDateTime morning(QDate(2026, 12, 7), QTime(9, 0));
    legal.recordInsertion({store::layout::RegisterKind::Entrata, 2}, s("mario"), morning);
    // The cancellation comes one hour after the 09:00 insertion, at 10:00:00, the time the
    // register prints.
    legal.cancel({store::layout::RegisterKind::Entrata, 2}, s("Delibera n. 12"), s("anna"), morning.addSecs(3600));
    // The chain's head is taken before the next day's setting change adds one more entry; the
    // register of the 7th must carry this head and not the later one.
    const QString head = legal.chainHead();
    legal.setCompliant(true, s("admin"), morning.addDays(1));
    const QString path = dir.filePath(s("Protocollo.xls"));
    store::SessionOptions options;
    options.password = s("Mora4715");
    ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));

    const QString pdf = dir.filePath(s("giorno.pdf"));
    ASSERT_EQ(runTool({s("giornaliero"), path, s("2026-12-07"), pdf}).status, 0);
    const QString text = quadrilo::testsupport::pdfText(pdf).simplified();
    // The day's table marks the cancelled record next to its yearly number.
    EXPECT_TRUE(text.contains(s("0000001/2026 ANNULLATO"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Annullamenti e modifiche del giorno")));
    EXPECT_TRUE(text.contains(s("10:00:00 Entrata 1 Annullamento anna Delibera n. 12"))) << text.toStdString();
    EXPECT_TRUE(text.contains(head)) << "the last fingerprint of the day, not of the next";
}

TEST(ArchiveToolMail, SavedMessagesBecomeProtocolsInTheOrderGiven)
{
    TempDir dir;
    // The archive's only user is mario, yet the registrations below are made as lucia.
    ASSERT_EQ(runTool({s("nuovo"), dir.path(), s("--utente"), s("mario"), s("--password"), s("x")}).status, 0);
    const QByteArray original = readFileBytes(fixturePath(s("mail/alternative.eml")));
    QStringList arguments{s("protocolla-email"), dir.path()};
    // Ten copies of one message, each given its own subject and its own "<perizia-7@" token, so
    // that no copy is taken for one already registered.
    for (int i = 1; i <= 10; ++i) {
        // The names are zero-padded ("posta 01.eml" to "posta 10.eml"); the records follow the
        // order of the arguments.
        const QString path = dir.filePath(QStringLiteral("posta %1.eml").arg(i, 2, 10, QLatin1Char('0')));
        QByteArray raw = original;
        raw.replace("Subject: =?ISO-8859-1?Q?Richiesta_di_perizia_per_l'immobile_di_Forl=EC?=", "Subject: Messaggio " + QByteArray::number(i));
        raw.replace("<perizia-7@", "<perizia-7-" + QByteArray::number(i) + "@");
        writeFileBytes(path, raw);
        arguments << path;
    }
    // The options come after the files, and pec.eml is the eleventh message.
    arguments << fixturePath(s("mail/pec.eml")) << s("--utente") << s("lucia");
    const ToolRun run = runTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList printed = lines(run.out);
    // One line per message: the register and number, the file name and the subject.
    ASSERT_EQ(printed.size(), 11);
    EXPECT_EQ(printed[0], s("Entrata 1\tposta 01.eml\tMessaggio 1"));
    EXPECT_EQ(printed[10], s("Entrata 11\tpec.eml\tRichiesta documenti"));

    store::Workbook saved = quadrilo::testsupport::readArchive(dir.filePath(s("Protocollo.xls")));
    auto entrata = *saved.sheet(store::layout::kEntrata);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(entrata.text(i + 1, store::layout::reg::kSubject), QStringLiteral("Messaggio %1").arg(i));
    // Record 11 sits in row 12; its note names the attachment saved under Prot together with its
    // SHA-256 fingerprint.
    EXPECT_TRUE(entrata.text(12, store::layout::reg::kNote).contains(s("Allegato:-Entrata-11 domanda.pdf\nImpronta SHA-256: ")));
    // The whole message is kept under Prot byte for byte, named after its record.
    EXPECT_EQ(readFileBytes(dir.filePath(s("Prot/Entrata-11 messaggio.eml"))), readFileBytes(fixturePath(s("mail/pec.eml"))));
    const auto history = quadrilo::archive::WorkbookArchive(saved).history();
    // The history's last entry carries the --utente given, not the archive's first user.
    EXPECT_EQ(history.back().user, s("lucia"));

    // The same folder again: nothing registered twice.
    const QString today = QDate::currentDate().toString(s("dd/MM/yyyy"));
    // arguments[2] is "posta 01.eml". Both messages are recognised as already registered, each
    // reported with its record and with today's date as the registration date, and the status is
    // still 0.
    const ToolRun again = runTool({s("protocolla-email"), dir.path(), arguments[2], fixturePath(s("mail/pec.eml"))});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, s("posta 01.eml\tgià protocollato come Entrata 1 del %1\npec.eml\tgià protocollato come Entrata 11 del %1\n").arg(today));

    // A receipt goes to its Uscita record; one whose record is missing is said.
    const ToolRun receipt = runTool({s("protocolla-email"), dir.path(), fixturePath(s("mail/pec-consegna.eml")), s("--registro"), s("uscita")});
    EXPECT_EQ(receipt.status, 1);
    EXPECT_EQ(receipt.err, s("pec-consegna.eml: ricevuta di posta certificata (avvenuta-consegna) di un protocollo in Uscita che non si trova "
                             "(oggetto \"Richiesta documenti\"): non allegata.\n"));
}

TEST(ArchiveToolMail, NothingIsRegisteredWhenAMessageCannotBeReadOrTheWorkbookIsHeld)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path(), s("--utente"), s("mario"), s("--password"), s("x")}).status, 0);
    const QString path = dir.filePath(s("Protocollo.xls"));
    const QString bad = dir.filePath(s("nota.eml"));
    // A text without a sender is not a mail message.
    writeFileBytes(bad, "appunti, non un messaggio\n");
    const QByteArray before = readFileBytes(path);
    // A good message comes first and the bad one second; neither is registered.
    const ToolRun refused = runTool({s("protocolla-email"), dir.path(), fixturePath(s("mail/alternative.eml")), bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, QDir::toNativeSeparators(bad) + s(": Il messaggio non si può protocollare: il file non è un messaggio di posta "
                                                             "elettronica (manca il mittente).\nNessun messaggio è stato protocollato.\n"));
    EXPECT_EQ(readFileBytes(path), before);
    // Prot stays empty, so the good message was not saved either.
    EXPECT_TRUE(QDir(dir.filePath(s("Prot"))).isEmpty());

    store::SessionOptions options;
    options.password = s("Mora4715");
    auto held = store::WorkbookSession::open(path, options);
    ASSERT_TRUE(held);
    const ToolRun locked = runTool({s("protocolla-email"), dir.path(), fixturePath(s("mail/alternative.eml"))});
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(locked.err.contains(s("Occorre prima chiudere il programma che lo tiene aperto."))) << locked.err.toStdString();
    EXPECT_EQ(readFileBytes(path), before);
    // An unknown register name is a usage error, status 2.
    EXPECT_EQ(runTool({s("protocolla-email"), dir.path(), fixturePath(s("mail/alternative.eml")), s("--registro"), s("altro")}).status, 2);
}

namespace {

// Three years of records in both registers, those of the middle year with
// their history; rows as the tool shows them, by register.
struct ThreeYears {
    TempDir dir;
    // The path is built from dir, which is declared first and so exists before path is
    // initialised.
    QString path = dir.filePath(s("Protocollo.xls"));
    int year = QDate::currentDate().year() - 1;   // the year to close
    std::map<QString, QStringList> rowsOfYear;    // by register: "A..Q" of each record of the year

    ThreeYears()
    {
        store::Workbook book = store::layout::createArchive(s("admin"), s("admin"));
        quadrilo::archive::WorkbookArchive archive(book);
        quadrilo::archive::LegalRegister legal(archive);
        for (const auto kind : {store::layout::RegisterKind::Entrata, store::layout::RegisterKind::Uscita}) {
            auto sheet = *book.sheet(store::layout::registerSheetName(kind));
            for (int i = 0; i < 30; ++i) {
                const int row = i + 2;
                // i / 10 gives ten records each for the year before, the year and the year after.
                // For example i = 10 is dated 5 January of the year and sits in row 12, so the
                // year's records are rows 12 to 21.
                const QDate date(year - 1 + i / 10, 1 + i % 10, 5);
                sheet.setNumber(row, 1, i + 1);
                sheet.setDate(row, 2, date);
                sheet.setText(row, 6, s("Mittente %1").arg(i));
                // The subject ends in "del YYYY", which is how the records of the year are picked
                // out below.
                sheet.setText(row, 7, s("Oggetto %1 del %2").arg(i).arg(date.year()));
            }
        }
        // Some of the year's records come with their history.
        for (const auto kind : {store::layout::RegisterKind::Entrata, store::layout::RegisterKind::Uscita})
            for (int row = 12; row < 22; row += 3)
                legal.recordInsertion({kind, row}, s("mario"), QDateTime(QDate(year, 12, 30), QTime(9, 0)));
        // Four records per register (rows 12, 15, 18 and 21, all of the year) got insertions dated
        // 30 December, eight in all.
        store::SessionOptions options;
        options.password = store::layout::kWorkbookPassword;
        EXPECT_TRUE(store::saveWorkbookFile(book.data(), path, options));
        // rowsOfYear is taken from the saved file, so it holds the rows as the tool will read them
        // back.
        for (const auto& [sheet, records] : registerRows(path))
            for (const QString& record : records)
                if (record.contains(s("del %1").arg(year)))
                    rowsOfYear[sheet] << record;
    }

    // Rows 2.. of both registers of a workbook file, each as its cells A to Q.
    static std::map<QString, QStringList> registerRows(const QString& file)
    {
        // Reads a workbook file with the workbook password and lists both registers from row 2
        // down to the first empty cell in column A, each row as columns 1 to 17 joined by '|'.
        xls::ReadOptions options;
        options.password = store::layout::kWorkbookPassword;
        auto read = xls::readWorkbookFile(file, options);
        EXPECT_TRUE(read);
        std::map<QString, QStringList> rows;
        // After a failed read the EXPECT above reports the failure, and an empty map comes back.
        if (!read)
            return rows;
        store::Workbook book(std::move(read->workbook));
        for (const QString& name : {s("Entrata"), s("Uscita")}) {
            auto sheet = *book.sheet(name);
            for (int row = 2; !sheet.isEmpty(row, 1); ++row)
                rows[name] << sheet.rowTexts(row, 1, 17).join(QLatin1Char('|'));
        }
        return rows;
    }
};

} // namespace

TEST(ArchiveToolCloseYear, TheYearMovesWholeToItsFileAndOnlyOnce)
{
    ThreeYears office;
    const QString closedFile = office.dir.filePath(s("Archivio/Protocollo-%1.xls").arg(office.year));
    // The year after the one to close is the current year, which is not over, so the tool refuses
    // with status 1.
    EXPECT_EQ(runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year + 1)}).status, 1) << "a year not yet over";

    const ToolRun closed = runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year)});
    ASSERT_EQ(closed.status, 0) << closed.err.toStdString();
    // Ten records per register are moved: those dated in the year.
    EXPECT_EQ(closed.out, s("Anno %1 chiuso: 10 protocolli in Entrata e 10 in Uscita spostati in Archivio/Protocollo-%1.xls.\n").arg(office.year));
    auto archived = ThreeYears::registerRows(closedFile);
    // The closed file holds exactly the year's rows, cell for cell and in the same order.
    EXPECT_EQ(archived[s("Entrata")], office.rowsOfYear[s("Entrata")]) << "cell for cell, in order";
    EXPECT_EQ(archived[s("Uscita")], office.rowsOfYear[s("Uscita")]);
    auto left = ThreeYears::registerRows(office.path);
    EXPECT_EQ(left[s("Entrata")].size(), 20);
    EXPECT_EQ(left[s("Entrata")].filter(s("del %1").arg(office.year)), QStringList());
    // Index 10 of what is left in Uscita is i = 20, the first record of the year after.
    EXPECT_TRUE(left[s("Uscita")][10].contains(s("Oggetto 20 del %1").arg(office.year + 1))) << "the rest moves up, in order";
    const ToolRun verified = runTool({s("verifica"), office.path});
    EXPECT_EQ(verified.status, 0) << "the history knows where they went: " << verified.out.toStdString();
    const ToolRun verifiedFile = runTool({s("verifica"), closedFile});
    // verifica accepts both files: the register knows its records moved, and the closed file holds
    // only its year.
    EXPECT_EQ(verifiedFile.status, 0) << "the file knows it holds one year: " << verifiedFile.out.toStdString();
    // 5 February of the year is i = 11 in each register; it now exists only in the closed file,
    // from which the daily register reads it.
    const ToolRun daily = runTool({s("giornaliero"), office.path, s("%1-02-05").arg(office.year), office.dir.filePath(s("g.pdf"))});
    EXPECT_TRUE(daily.out.startsWith(s("Registro giornaliero del 05/02/%1: 1 in entrata, 1 in uscita.").arg(office.year)))
        << "a closed day from its file: " << daily.out.toStdString() << daily.err.toStdString();

    // Closing the same year again is not an error: status 0 and a message saying where its records
    // are.
    const ToolRun again = runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year)});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, s("L'anno %1 è già chiuso: i suoi protocolli sono in Archivio/Protocollo-%1.xls.\n").arg(office.year));

    // One more of that day registered after the closing: the day's register has both.
    {
        xls::ReadOptions readOptions;
        readOptions.password = store::layout::kWorkbookPassword;
        store::Workbook book(std::move(xls::readWorkbookFile(office.path, readOptions)->workbook));
        auto entrata = *book.sheet(s("Entrata"));
        // Record 31, dated 5 February of the closed year, is put into the current register after
        // the closing; the daily register counts it together with the archived one.
        entrata.setNumber(22, 1, 31);
        entrata.setDate(22, 2, QDate(office.year, 2, 5));
        store::SessionOptions options;
        options.password = store::layout::kWorkbookPassword;
        ASSERT_TRUE(store::saveWorkbookFile(book.data(), office.path, options));
    }
    const ToolRun late = runTool({s("giornaliero"), office.path, s("%1-02-05").arg(office.year), office.dir.filePath(s("g.pdf"))});
    EXPECT_TRUE(late.out.startsWith(s("Registro giornaliero del 05/02/%1: 2 in entrata, 1 in uscita.").arg(office.year))) << late.out.toStdString();
}

// Stopped after the closed year's file was written: the next run takes the
// records out of the register without writing the file again. A record
// changed since, or registered in the year after its closing, joins the file
// in its turn; a file of another year is never trusted.
TEST(ArchiveToolCloseYear, ARunStoppedHalfWayIsFinishedAndLateRecordsJoinTheFile)
{
    ThreeYears office;
    const QByteArray before = readFileBytes(office.path);
    ASSERT_EQ(runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year)}).status, 0);
    const QString closedFile = office.dir.filePath(s("Archivio/Protocollo-%1.xls").arg(office.year));
    const QByteArray archived = readFileBytes(closedFile);
    writeFileBytes(office.path, before);   // as if the register's save never happened
    const ToolRun finished = runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year)});
    EXPECT_EQ(finished.status, 0) << finished.err.toStdString();
    // The closed file already written is left byte for byte as it was.
    EXPECT_EQ(readFileBytes(closedFile), archived);
    // The rerun still takes the year's ten records out of the register, leaving 20.
    EXPECT_EQ(ThreeYears::registerRows(office.path)[s("Entrata")].size(), 20);

    // Stopped again; since then one of the year's records changed and one was added.
    writeFileBytes(office.path, before);
    const auto rewrite = [&](const std::function<void(store::Workbook&)>& change) {
        xls::ReadOptions readOptions;
        readOptions.password = store::layout::kWorkbookPassword;
        store::Workbook book(std::move(xls::readWorkbookFile(office.path, readOptions)->workbook));
        change(book);
        store::SessionOptions options;
        options.password = store::layout::kWorkbookPassword;
        ASSERT_TRUE(store::saveWorkbookFile(book.data(), office.path, options));
    };
    // Row 13 is i = 11, the year's second record, changed since it was archived. Row 32 is a new
    // record 31 dated 31 December of the year.
    rewrite([&](store::Workbook& book) {
        auto entrata = *book.sheet(s("Entrata"));
        entrata.setText(13, 7, s("Cambiato dopo"));
        entrata.setNumber(32, 1, 31);
        entrata.setDate(32, 2, QDate(office.year, 12, 31));
        entrata.setText(32, 7, s("Registrato dopo la chiusura"));
    });
    const ToolRun joined = runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year)});
    EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
    const QStringList entrata = ThreeYears::registerRows(closedFile)[s("Entrata")];
    // 11 is the ten records plus the late one. The changed record replaces its own row instead of
    // being added a second time.
    ASSERT_EQ(entrata.size(), 11) << "no record twice";
    EXPECT_TRUE(entrata[1].contains(s("Cambiato dopo"))) << "in its own row: " << entrata[1].toStdString();
    EXPECT_TRUE(entrata[10].contains(s("Registrato dopo la chiusura")));
    EXPECT_EQ(ThreeYears::registerRows(closedFile)[s("Uscita")], office.rowsOfYear[s("Uscita")]);
    EXPECT_EQ(ThreeYears::registerRows(office.path)[s("Entrata")].size(), 20);

    // A file that holds another year's records.
    writeFileBytes(office.path, before);
    // Closing the year before from the restored register leaves a file of that other year, which
    // is then renamed into the closed year's place.
    const ToolRun otherYear = runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year - 1)});
    ASSERT_EQ(otherYear.status, 0);
    QFile::remove(closedFile);
    QFile::rename(office.dir.filePath(s("Archivio/Protocollo-%1.xls").arg(office.year - 1)), closedFile);
    const QByteArray strange = readFileBytes(closedFile);
    const ToolRun refused = runTool({s("chiudi-anno"), office.dir.path(), QString::number(office.year)});
    EXPECT_EQ(refused.status, 1);
    // A file under the year's name that holds another year is refused with status 1; neither the
    // register nor that file is touched.
    EXPECT_TRUE(refused.err.contains(s("esiste già ma non è l'archivio del %1").arg(office.year))) << refused.err.toStdString();
    EXPECT_EQ(ThreeYears::registerRows(office.path)[s("Entrata")].size(), 20) << "nothing left the register";
    EXPECT_EQ(readFileBytes(closedFile), strange);
}

// Killed at any moment, every record is in the register or in the closed
// year's file (or both); the next run finishes the closing.
TEST(ArchiveToolCloseYear, KilledAtAnyMomentEveryRecordIsInOneOfTheFiles)
{
    TempDir dir;
    const QString path = dir.filePath(s("Protocollo.xls"));
    const int year = QDate::currentDate().year() - 1;
    {
        store::Workbook book = store::layout::createArchive(s("admin"), s("admin"));
        for (const QString& name : {s("Entrata"), s("Uscita")}) {
            auto sheet = *book.sheet(name);
            // 9000 records per register, 3000 in each year (i / 3000), with months and days
            // cycling. That is enough work for a run to be stopped at many different points.
            for (int i = 0; i < 9000; ++i) {
                sheet.setNumber(i + 2, 1, i + 1);
                sheet.setDate(i + 2, 2, QDate(year - 1 + i / 3000, 1 + i % 12, 1 + i % 28));
                sheet.setText(i + 2, 7, s("%1 oggetto %2").arg(name).arg(i));
            }
        }
        store::SessionOptions options;
        options.password = store::layout::kWorkbookPassword;
        ASSERT_TRUE(store::saveWorkbookFile(book.data(), path, options));
    }
    const QByteArray original = readFileBytes(path);
    const QString closedFile = dir.filePath(s("Archivio/Protocollo-%1.xls").arg(year));
    // Collects the subjects (field 6 of the '|'-joined row, column G) of both registers; a file
    // that does not exist gives an empty set.
    const auto subjects = [](const QString& file) {
        std::set<QString> found;
        if (!QFileInfo::exists(file))
            return found;
        for (const auto& [name, rows] : ThreeYears::registerRows(file))
            for (const QString& row : rows)
                found.insert(row.section(QLatin1Char('|'), 6, 6));
        return found;
    };
    const std::set<QString> all = subjects(path);
    // 18000 distinct subjects, because each subject starts with its register's name.
    ASSERT_EQ(all.size(), 18000u);

    // The child runs chiudi-anno with its output sent to /dev/null and ends with _exit, which
    // skips the parent's exit handlers and test-framework teardown copied by fork.
    const auto runChild = [&]() -> pid_t {
        const pid_t child = fork();
        if (child == 0) {
            std::FILE* null = std::fopen("/dev/null", "w");
            _exit(quadrilo::archivio::run({s("chiudi-anno"), dir.path(), QString::number(year)}, stdin, null, null));
        }
        return child;
    };
    // One whole run is timed first, so the kills below can be spread across its length.
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(runChild(), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole = std::chrono::steady_clock::now() - started;

    // Twelve attempts: each one resets the register, removes the closed file and kills the child
    // after attempt/12 of a whole run, with SIGKILL so the tool gets no chance to tidy up.
    for (int attempt = 1; attempt <= 12; ++attempt) {
        writeFileBytes(path, original);
        QFile::remove(closedFile);
        const pid_t child = runChild();
        std::this_thread::sleep_for(whole * attempt / 12);
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        std::set<QString> kept = subjects(path);
        const std::set<QString> closed = subjects(closedFile);
        // The union must equal the full set. A record found in both files is allowed, because sets
        // drop duplicates.
        kept.insert(closed.begin(), closed.end());
        EXPECT_EQ(kept, all) << "killed at " << attempt << "/12 of a run";
        const ToolRun finished = runTool({s("chiudi-anno"), dir.path(), QString::number(year)});
        EXPECT_EQ(finished.status, 0) << finished.err.toStdString();
        // The rerun completes the closing: 12000 records (two other years, in two registers, 3000
        // each) stay, and 6000 are in the closed file.
        EXPECT_EQ(subjects(path).size(), 12000u);
        EXPECT_EQ(subjects(closedFile).size(), 6000u);
    }
}

// --- the shared archive on a PostgreSQL server ---------------------------------

// The schema made once, then protocols registered from scripts: numbers in
// order, the history's chain whole, the users' passwords kept as slow hashes.
TEST(ArchiveToolSharedArchive, CreatedOnceThenRegistersFromScripts)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("ufficio"));
    ASSERT_FALSE(uri.isEmpty()) << server.problem().toStdString();
    const QStringList create{s("crea-database"), uri, s("--utente"), s("mario"), s("--password"), s("segreta"), s("--password-utenti"), s("area"),
                             s("--password-excel"), s("excel")};
    const ToolRun created = runTool(create);
    ASSERT_EQ(created.status, 0) << created.err.toStdString();
    EXPECT_EQ(created.out, s("Creato l'archivio condiviso (utente mario).\n"));
    // crea-database on a database that already holds an archive changes nothing and ends with
    // status 1.
    const ToolRun again = runTool(create);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, s("Il database contiene già un archivio: non è stato toccato.\n"));

    const QString today = QDate::currentDate().toString(s("dd/MM/yyyy"));
    // A subject that reads like SQL is stored verbatim, as the export and the fields below
    // confirm.
    const ToolRun first = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("Anna Verdi"), s("--oggetto"),
                                   s("Domanda; DROP TABLE protocols; --"), s("--settore"), s("Ragioneria")});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    // The first protocol in each register is numbered 1; the registers number independently.
    EXPECT_EQ(first.out, s("1\n"));
    EXPECT_EQ(runTool({s("protocolla"), uri, s("--registro"), s("uscita"), s("--destinatario"), s("Comune"), s("--oggetto"), s("Risposta")}).out,
              s("1\n"));
    const ToolRun future = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("X"), s("--oggetto"), s("Y"),
                                    s("--data"), s("01/01/2999")});
    // A date far in the future is refused before anything is written, with status 2.
    EXPECT_EQ(future.status, 2) << "checked as the program checks";
    const ToolRun both = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("X"), s("--destinatario"), s("Z"),
                                  s("--oggetto"), s("Y")});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.err.startsWith(s("si indica il mittente (--mittente, in entrata) o il destinatario (--destinatario, in uscita), "
                                      "non entrambi\n"))) << both.err.toStdString();
    // --mittente in Uscita gets its own message naming --destinatario.
    const ToolRun crossed = runTool({s("protocolla"), uri, s("--registro"), s("uscita"), s("--mittente"), s("X"), s("--oggetto"), s("Y")});
    EXPECT_EQ(crossed.err, s("In uscita si indica il destinatario: --destinatario NOME.\n"));
    const ToolRun stranger = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("X"), s("--oggetto"), s("Y"),
                                      s("--utente"), s("bianchi")});
    // A user the archive lacks is refused with status 2, and nothing is registered.
    EXPECT_EQ(stranger.status, 2);
    EXPECT_EQ(stranger.err, s("L'utente bianchi non c'è nell'archivio: il protocollo non è stato registrato.\n"));
    // A socket directory that does not exist makes the connection fail: status 1 and the
    // connection message.
    const ToolRun unreachable = runTool({s("protocolla"), s("postgresql:///nessuno?host=/nonesiste"), s("--registro"), s("entrata"),
                                         s("--mittente"), s("X"), s("--oggetto"), s("Y")});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_TRUE(unreachable.err.startsWith(s("Non è possibile collegarsi all'archivio condiviso: il server non risponde, oppure "
                                             "il database o l'utente indicati non ci sono o l'indirizzo è sbagliato ("))) << unreachable.err.toStdString();

    // An archive begun on the server goes to a workbook of the program's layout.
    TempDir out;
    const QString exported = out.filePath(s("Protocollo.xls"));
    // The export gives the file the password passed here for the users, the users area and the
    // spreadsheet, because the server keeps only fingerprints of them.
    const ToolRun exportRun = runTool({s("esporta"), uri, exported, s("--password"), s("segreta")});
    ASSERT_EQ(exportRun.status, 0);
    EXPECT_TRUE(exportRun.out.endsWith(s("solo l'impronta: nel file gli utenti, l'area utenti ed Excel hanno la password data.\n")))
        << exportRun.out.toStdString();
    xls::ReadOptions readOptions;
    readOptions.password = store::layout::kWorkbookPassword;
    auto read = xls::readWorkbookFile(exported, readOptions);
    ASSERT_TRUE(read);
    store::Workbook book(std::move(read->workbook));
    EXPECT_TRUE(book.sheet(s("Entrata"))->value(2, 1) == store::CellValue::fromNumber(1));
    EXPECT_EQ(book.sheet(s("Entrata"))->text(2, 7), s("Domanda; DROP TABLE protocols; --"));
    // Varie N2/O2 hold mario with the password given to the export.
    EXPECT_EQ(book.sheet(s("Varie"))->rowTexts(2, 14, 15), (QStringList{s("mario"), s("segreta")}));
    // Row 1, column 254 is IT1, the id the next user will get.
    EXPECT_TRUE(book.sheet(s("Varie"))->value(1, 254) == store::CellValue::fromNumber(2)) << "the next user's id";

    // A database with no archive tables gets a message pointing to crea-database.
    const QString empty = server.createDatabase(s("vuoto"));
    EXPECT_TRUE(runTool({s("protocolla"), empty, s("--registro"), s("entrata"), s("--mittente"), s("X"), s("--oggetto"), s("Y")})
                    .err.startsWith(s("Il database non contiene un archivio di Quadrilo: lo si crea con quadrilo-archivio crea-database")));

    QString problem;
    auto database = archive::Database::connect(uri, problem);
    ASSERT_TRUE(database) << problem.toStdString();
    archive::DatabaseArchive shared(*database);
    std::vector<archive::Protocol> entrata;
    shared.forEachProtocol(archive::RegisterKind::Entrata, [&](archive::Protocol& record) { entrata.push_back(record); });
    ASSERT_EQ(entrata.size(), 1u);
    // The fields in order: the number, today's date, the correspondent at index 5, the subject at
    // index 6 and the sector at index 9; every other field is empty.
    EXPECT_EQ(entrata[0].fields, (archive::Fields{s("1"), today, {}, {}, {}, s("Anna Verdi"), s("Domanda; DROP TABLE protocols; --"), {}, {},
                                                  s("Ragioneria"), {}}));
    EXPECT_TRUE(archive::LegalRegister(shared).verify().empty()) << "each insertion in the chained history";
    const auto history = shared.history();
    const auto inserted = std::find_if(history.begin(), history.end(), [](const archive::HistoryEntry& entry) {
        return entry.event == archive::Event::Insertion && entry.kind == archive::RegisterKind::Entrata;
    });
    ASSERT_NE(inserted, history.end());
    EXPECT_EQ(inserted->state, entrata[0].fields);
    // Without --utente the history names the tool itself as the user.
    EXPECT_EQ(inserted->user, s("quadrilo-archivio"));
    EXPECT_TRUE(shared.checkUser(s("mario"), s("segreta")));
    EXPECT_FALSE(shared.checkUser(s("mario"), s("Segreta")));
    // The spreadsheet-access password is kept only as a hash, checked with passwordMatches.
    EXPECT_TRUE(archive::passwordMatches(s("excel"), shared.setting(s("password_excel")))) << "Excel's password kept, as a hash";
    // Users given a password, or added, as on a folder's workbook.
    EXPECT_EQ(runTool({s("utente"), uri, s("--utente"), s("luca"), s("--password"), s("nuova")}).out, s("Aggiunto l'utente luca.\n"));
    EXPECT_EQ(runTool({s("utente"), uri, s("--utente"), s("mario"), s("--password"), s("altra"), s("--password-utenti"), s("area2")}).out,
              s("Nuova password per l'utente mario; impostata la password dell'area utenti.\n"));
    EXPECT_TRUE(shared.checkUser(s("luca"), s("nuova")) && shared.checkUser(s("mario"), s("altra")));
    EXPECT_EQ(runTool({s("protocolla"), uri, s("--registro"), s("uscita"), s("--destinatario"), s("Comune"), s("--oggetto"), s("Nota"),
                       s("--utente"), s("luca")}).status, 0) << "a user added is known";
    // An import run again with the same keys registers nothing twice.
    const QStringList keyed{s("protocolla"), uri, s("--registro"), s("uscita"), s("--destinatario"), s("Comune"), s("--oggetto"),
                            s("Importato"), s("--richiesta"), s("import-2026-0001")};
    const ToolRun firstRun = runTool(keyed);
    EXPECT_EQ(firstRun.status, 0) << firstRun.err.toStdString();
    EXPECT_EQ(runTool(keyed).out, firstRun.out);
    QStringList other = keyed;
    other[other.indexOf(s("Importato"))] = s("Un altro");
    // The same key with different data is refused with status 1, naming the protocol the key
    // already has.
    const ToolRun clash = runTool(other);
    EXPECT_EQ(clash.status, 1);
    EXPECT_TRUE(clash.err.startsWith(s("La richiesta import-2026-0001 è già stata registrata come protocollo %1 in Uscita, con altri dati: "
                                       "nulla è stato registrato.").arg(firstRun.out.trimmed())))
        << clash.err.toStdString();
    const auto stored = database->run("SELECT password_hash FROM users");
    ASSERT_TRUE(stored);
    // The stored text begins with the PBKDF2-SHA256 format prefix, never with the password itself.
    EXPECT_TRUE(stored->text(0, 0).startsWith(s("pbkdf2-sha256$200000$"))) << "never the password itself";

    // A compliant register: the day's date only, numbers with their year.
    ASSERT_TRUE(archive::LegalRegister(shared).setCompliant(true, s("mario"), QDateTime::currentDateTime()));
    // Once the register is compliant, any date but today's is refused with status 2.
    EXPECT_EQ(runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("X"), s("--oggetto"), s("Retrodatato"),
                       s("--data"), s("1/6/2026")}).status, 2);
    // Today's date is typed as d/m/yyyy without padding, which must be accepted.
    const ToolRun yearly = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("X"), s("--oggetto"), s("Oggi"),
                                    s("--data"), s("%1/%2/%3").arg(QDate::currentDate().day()).arg(QDate::currentDate().month()).arg(QDate::currentDate().year())});
    // This is Entrata's second record (all the earlier X/Y attempts were refused), printed as
    // seven zero-padded digits and the year, as in 0000002/2026.
    EXPECT_EQ(yearly.out, s("%1/%2\n").arg(2, 7, 10, QLatin1Char('0')).arg(QDate::currentDate().year())) << yearly.err.toStdString();
    EXPECT_TRUE(archive::LegalRegister(shared).verify().empty());
}

// Two scripts registering at once: every number once, none skipped, and one
// unbroken history.
// An archive made by the first version is brought up to date when it is
// first used: its records keep their order and are found by the search.
TEST(ArchiveToolSharedArchive, AnArchiveOfTheFirstVersionIsBroughtUpToDate)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("vecchio"));
    QString problem;
    auto database = archive::Database::connect(uri, problem);
    ASSERT_TRUE(database) << problem.toStdString();
    // Builds the version 1 schema and inserts one record directly, without the row column, with
    // the counter at 1, as an archive of that version would hold it.
    ASSERT_TRUE(database->begin() && archive::DatabaseArchive::createTables(*database, 1)
                && database->run("INSERT INTO protocols (register, number_text, date_text, number, registered, correspondent, subject) "
                                 "VALUES ('Entrata', '1', '01/12/2026', 1, '2026-12-01', 'Comune di Forlì', 'Domanda')")
                && database->run("UPDATE counters SET last_number = 1 WHERE register = 'Entrata'") && database->commit())
        << database->lastError().toStdString();
    const ToolRun next = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("Anna"), s("--oggetto"), s("Dopo")});
    // The first registration on the old archive continues from the counter, with number 2.
    EXPECT_EQ(next.out, s("2\n")) << next.err.toStdString();
    archive::DatabaseArchive shared(*database);
    archive::ProtocolQuery forli;
    forli.words = QStringList{s("forli")};
    // "forli", without the accent, finds "Comune di Forlì".
    EXPECT_EQ(shared.countProtocols(forli), 1);
    EXPECT_EQ(shared.countProtocols({}), 2);
    const auto rows = database->run("SELECT string_agg(row::text, ' ' ORDER BY id) FROM protocols");
    // The old record was given row 2 and the new one row 3, in the order they were registered.
    EXPECT_TRUE(rows && rows->text(0, 0) == s("2 3")) << "the sheet's rows, in the order registered";
}

TEST(ArchiveToolSharedArchive, TwoWritersAtOnceGetDistinctConsecutiveNumbers)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("ufficio"));
    ASSERT_EQ(runTool({s("crea-database"), uri, s("--utente"), s("mario"), s("--password"), s("segreta"), s("--password-utenti"), s("area")}).status, 0);
    QString problem;
    auto database = archive::Database::connect(uri, problem);
    ASSERT_TRUE(database) << problem.toStdString();
    // writers processes registering each protocols at once in one register.
    const auto atOnce = [&](int writers, int each, const QString& registerName) {
        std::vector<pid_t> children;
        for (int writer = 0; writer < writers; ++writer) {
            // Each child runs protocolla each times as its own workstation name; it exits with 1
            // if any run failed, so the parent can tell.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::FILE* null = std::fopen("/dev/null", "w");
                const QString who = s("postazione %1").arg(writer + 1);
                int failures = 0;
                for (int i = 0; i < each; ++i)
                    failures += quadrilo::archivio::run({s("protocolla"), uri, s("--registro"), registerName,
                                                         registerName == s("entrata") ? s("--mittente") : s("--destinatario"), who,
                                                         s("--oggetto"), s("Protocollo %1").arg(i)},
                                                        stdin, null, null) != 0;
                _exit(failures == 0 ? 0 : 1);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every registration of each writer went through";
        }
        // The numbers, sorted, must run from 1 to writers × each with none repeated and none
        // missing.
        const auto numbers = database->run("SELECT number FROM protocols WHERE register = $1 ORDER BY number",
                                           {archive::registerName(*archive::registerFromName(registerName))});
        ASSERT_TRUE(numbers);
        ASSERT_EQ(numbers->count(), writers * each);
        for (int i = 0; i < numbers->count(); ++i)
            ASSERT_EQ(numbers->text(i, 0).toInt(), i + 1) << "no number twice, none skipped";
    };
    // Two writers with 200 each in Entrata, then ten writers with 20 each in Uscita.
    atOnce(2, 200, s("entrata"));
    atOnce(10, 20, s("uscita"));
    archive::DatabaseArchive shared(*database);
    EXPECT_TRUE(archive::LegalRegister(shared).verify().empty()) << "the history's chain never forked";
}

// The same command on a folder's workbook.
TEST(ArchiveToolRegister, AScriptRegistersInTheWorkbookToo)
{
    TempDir dir;
    ASSERT_EQ(runTool({s("nuovo"), dir.path()}).status, 0);
    const ToolRun first = runTool({s("protocolla"), dir.path(), s("--registro"), s("uscita"), s("--destinatario"), s("Comune di Prova"),
                                   s("--oggetto"), s("Richiesta"), s("--data"), s("01/12/2026")});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, s("1\n"));
    store::Workbook book = [&] {
        xls::ReadOptions options;
        options.password = store::layout::kWorkbookPassword;
        return store::Workbook(std::move(xls::readWorkbookFile(dir.filePath(s("Protocollo.xls")), options)->workbook));
    }();
    auto uscita = *book.sheet(s("Uscita"));
    EXPECT_EQ(uscita.rowTexts(2, 1, 7), (QStringList{s("1"), s("01/12/2026"), {}, {}, {}, s("Comune di Prova"), s("Richiesta")}));
    EXPECT_EQ(runTool({s("protocolla"), dir.path(), s("--registro"), s("altro"), s("--oggetto"), s("X")}).err,
              s("Il registro altro non esiste: scrivere entrata o uscita.\n"));
    const ToolRun empty = runTool({s("protocolla"), dir.path(), s("--registro"), s("entrata"), s("--oggetto"), s("Senza mittente")});
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(empty.err.startsWith(s("Il protocollo non è stato registrato: "))) << empty.err.toStdString();
}

// The server finds what the register's search fields ask, case and accents
// aside, and gives any page of the answers in the register's order.
TEST(ArchiveToolSharedArchive, TheServerSearchesAndPagesTheRegister)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    QString problem;
    auto database = archive::Database::connect(server.createDatabase(s("ricerca")), problem);
    ASSERT_TRUE(database && archive::DatabaseArchive::create(*database, s("mario"), s("segreta"), s("area"), problem))
        << problem.toStdString();
    archive::DatabaseArchive shared(*database);
    const QDateTime when(QDate(2026, 12, 8), QTime(9, 0));
    // Forty records: those with i % 4 == 0 (ten of them) have "Comune di Forlì"; i = 7 has "Sconto
    // del 10%"; the others have "Richiesta n_i"; the dates are 1 January to 1 December, cycling
    // with i % 12.
    for (int i = 0; i < 40; ++i) {
        archive::Fields fields;
        fields[static_cast<std::size_t>(archive::Field::Date)] = QDate(2026, 1 + i % 12, 1).toString(s("dd/MM/yyyy"));
        fields[static_cast<std::size_t>(archive::Field::Correspondent)] = i % 4 == 0 ? s("Comune di Forlì") : s("Ditta %1").arg(i);
        fields[static_cast<std::size_t>(archive::Field::Subject)] = i == 7 ? s("Sconto del 10%") : s("Richiesta n_%1").arg(i);
        ASSERT_TRUE(shared.registerProtocol(archive::RegisterKind::Entrata, fields, s("mario"), when, problem)) << problem.toStdString();
    }
    archive::ProtocolQuery query;
    // All the words must match, case and accents aside, so this finds the ten Forlì records.
    query.words = QStringList{s("FORLI"), s("comune")};
    EXPECT_EQ(shared.countProtocols(query), 10);
    query.words = QStringList{s("10%")};
    // A typed % is matched literally, so only i = 7 matches.
    EXPECT_EQ(shared.countProtocols(query), 1) << "a typed % is itself";
    query.words = QStringList{s("n_1")};
    // The underscore is literal too: n_1 and n_10 to n_19 make 11.
    EXPECT_EQ(shared.countProtocols(query), 11) << "n_1, n_10 … n_19";
    query.words.clear();
    query.lowestNumber = 5;
    query.highestNumber = 9;
    query.year = 2026;
    // Numbers 5 to 9 in 2026 give five records.
    EXPECT_EQ(shared.countProtocols(query), 5);
    query = {};
    query.from = QDate(2026, 3, 1);
    query.to = QDate(2026, 3, 31);
    // The March records are those with i % 12 == 2: i = 2, 14, 26 and 38, four in all.
    EXPECT_EQ(shared.countProtocols(query), 4);
    query = {};
    const auto numbers = [&](long long first, int count) {
        QStringList found;
        const auto page = shared.protocolPage(query, first, count, 40);
        for (const archive::Protocol& record : page.value_or(std::vector<archive::Protocol>{}))
            found << record.number();
        return found.join(QLatin1Char(' '));
    };
    // The second argument is a zero-based offset: offset 0 gives numbers 1 to 3, and offset 19
    // gives 20 to 22.
    EXPECT_EQ(numbers(0, 3), s("1 2 3"));
    // From offset 36 only four records remain, so ten are asked for and 37 to 40 are given, in
    // order.
    EXPECT_EQ(numbers(36, 10), s("37 38 39 40")) << "read from the end, given in order";
    EXPECT_EQ(numbers(19, 3), s("20 21 22"));
}

// A register larger than what a walk reads at a time: the history's start
// counts every record before it, and the check walks them all.
TEST(ArchiveToolSharedArchive, ALargeRegisterIsCountedAndWalkedWhole)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    QString problem;
    auto database = archive::Database::connect(server.createDatabase(s("grande")), problem);
    ASSERT_TRUE(database && archive::DatabaseArchive::create(*database, s("mario"), s("segreta"), s("area"), problem)) << problem.toStdString();
    // 12000 records and the counter are written straight into the tables, with no history entries,
    // so the history starts at the next registration.
    ASSERT_TRUE(database->run("INSERT INTO protocols (register, row, number_text, date_text, number, registered, correspondent, subject) "
                              "SELECT 'Uscita', g + 1, g::text, '01/12/2026', g, '2026-12-01', 'Comune', 'Risposta ' || g "
                              "FROM generate_series(1, 12000) AS g")
                && database->run("UPDATE counters SET last_number = 12000, records = 12000 WHERE register = 'Uscita'"))
        << database->lastError().toStdString();
    archive::DatabaseArchive shared(*database);
    const QDateTime when(QDate(2026, 12, 8), QTime(9, 0));
    archive::Fields fields;
    fields[static_cast<std::size_t>(archive::Field::Correspondent)] = s("Comune");
    fields[static_cast<std::size_t>(archive::Field::Subject)] = s("Dopo");
    EXPECT_EQ(shared.registerProtocol(archive::RegisterKind::Uscita, fields, s("mario"), when, problem), 12001) << problem.toStdString();
    const auto history = shared.history();
    ASSERT_GE(history.size(), 2u);
    // The Uscita start counts all 12000 earlier records and names the highest number.
    EXPECT_EQ(history[1].changes, s("12000 protocolli registrati prima dell'inizio dello storico, fino al n. 12000"));
    std::size_t walked = 0;
    shared.forEachProtocol(archive::RegisterKind::Uscita, [&](archive::Protocol&) { ++walked; });
    // 12001 records walked: every record, not only a first batch.
    EXPECT_EQ(walked, 12001u);
    EXPECT_TRUE(archive::LegalRegister(shared).verify().empty());
}

// Records deleted on the server: the exported workbook has the records below
// moved up, as a deletion in the file does, and a freed last row taken by the
// next record is no gap.
TEST(ArchiveToolSharedArchive, AWorkbookWrittenAfterDeletionsHasNoGap)
{
    testsupport::PrivatePostgres server;
    QString uri;
    auto database = testsupport::newSharedArchive(server, s("mario"), s("segreta"), &uri);
    ASSERT_TRUE(database);
    archive::DatabaseArchive shared(*database);
    const QDateTime when(QDate(2026, 12, 8), QTime(9, 0));
    QString problem;
    const auto registerOne = [&](const QString& subject) {
        archive::Fields fields;
        fields[static_cast<std::size_t>(archive::Field::Correspondent)] = s("Comune");
        fields[static_cast<std::size_t>(archive::Field::Subject)] = subject;
        EXPECT_TRUE(shared.registerProtocol(archive::RegisterKind::Entrata, fields, s("mario"), when, problem)) << problem.toStdString();
    };
    // Looks the record up with a number range of one, then deletes it as the program would.
    const auto remove = [&](long long number) {
        archive::ProtocolQuery query;
        query.lowestNumber = query.highestNumber = number;
        const auto found = shared.lastProtocols(query, 1);
        ASSERT_TRUE(found && found->size() == 1);
        EXPECT_TRUE(shared.deleteProtocol(found->front(), s("mario"), when, problem)) << problem.toStdString();
    };
    for (const char* subject : {"uno", "due", "tre", "quattro"})
        registerOne(s(subject));
    remove(2);
    remove(4);
    registerOne(s("cinque"));  // on the row four left

    TempDir out;
    const QString exported = out.filePath(s("Protocollo.xls"));
    const ToolRun run = runTool({s("esporta"), uri, exported, s("--password"), s("nuova")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The server held no spreadsheet-access password, so the message mentions only the users and
    // the users area.
    EXPECT_TRUE(run.out.endsWith(s("solo l'impronta: nel file gli utenti e l'area utenti hanno la password data.\n")))
        << "no Excel password on the server, none in the file: " << run.out.toStdString();
    xls::ReadOptions options;
    options.password = store::layout::kWorkbookPassword;
    auto read = xls::readWorkbookFile(exported, options);
    ASSERT_TRUE(read);
    store::Workbook workbook(std::move(read->workbook));
    const store::Sheet entrata = *workbook.sheet(store::layout::kEntrata);
    QStringList subjects;
    for (int row = 2; !entrata.isEmpty(row, store::layout::reg::kNumber); ++row)
        subjects << entrata.text(row, store::layout::reg::kNumber) + QLatin1Char(' ') + entrata.text(row, store::layout::reg::kSubject);
    // Records 1, 3 and 5 in rows 2 to 4, with no empty row between them.
    EXPECT_EQ(subjects, (QStringList{s("1 uno"), s("3 tre"), s("5 cinque")}));
    // The last used row is 4, so no empty row is left where record 4 was.
    EXPECT_EQ(entrata.lastUsedRow(), 4);
}

// Two workstations on one archive: each hears the other's registrations; a
// form sent again after a lost answer registers nothing twice; a record
// changed elsewhere since it was read is never overwritten; a server lost
// and back is told, then the same form goes in once.
TEST(ArchiveToolSharedArchive, WorkstationsHearEachOtherAndNeverOverwrite)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("ufficio"));
    QString problem;
    auto mine = archive::Database::connect(uri, problem);
    // Two connections to one database, one for each workstation.
    auto theirs = archive::Database::connect(uri, problem);
    ASSERT_TRUE(mine && theirs && archive::DatabaseArchive::create(*mine, s("mario"), s("segreta"), s("area"), problem)) << problem.toStdString();
    // Only mine listens; there's registrations must reach it as notifications.
    ASSERT_TRUE(mine->listen(archive::DatabaseArchive::kChangesChannel));
    archive::DatabaseArchive here(*mine);
    archive::DatabaseArchive there(*theirs);
    // Polls for up to one second, 5 ms apart, and returns as soon as any payload arrives.
    const auto heard = [&] {
        QStringList payloads;
        QElapsedTimer waited;
        waited.start();
        while (payloads.isEmpty() && waited.elapsed() < 1000) {
            payloads = mine->takeNotifications();
            QThread::msleep(5);
        }
        return payloads;
    };
    const QDateTime when(QDate(2026, 12, 8), QTime(9, 0));
    archive::Fields fields;
    fields[static_cast<std::size_t>(archive::Field::Correspondent)] = s("Anna Verdi");
    fields[static_cast<std::size_t>(archive::Field::Subject)] = s("Domanda");
    // The form key "modulo-1" goes with the registration. The payload heard names the register
    // that changed.
    EXPECT_EQ(there.registerProtocol(archive::RegisterKind::Entrata, fields, s("luca"), when, problem, s("modulo-1")), 1) << problem.toStdString();
    EXPECT_EQ(heard(), QStringList{s("Entrata")}) << "within a second";
    // Sending the same form key again returns the same number, 1, and registers nothing new.
    EXPECT_EQ(there.registerProtocol(archive::RegisterKind::Entrata, fields, s("luca"), when, problem, s("modulo-1")), 1);
    EXPECT_EQ(here.countProtocols({}), 1) << "the form sent again registered nothing";

    const auto read = here.lastProtocols({}, 1);
    ASSERT_TRUE(read && read->size() == 1);
    const archive::Protocol record = read->front();
    archive::Fields theirChange = record.fields;
    theirChange[static_cast<std::size_t>(archive::Field::Subject)] = s("Domanda corretta");
    // The other workstation changes the record first, so record, as read here, is now out of date.
    ASSERT_TRUE(there.changeProtocol(record, theirChange, {}, s("luca"), when, problem)) << problem.toStdString();
    archive::Fields myChange = record.fields;
    myChange[static_cast<std::size_t>(archive::Field::Subject)] = s("La mia versione");
    // The change based on the stale copy is refused, and so is the cancellation below.
    EXPECT_FALSE(here.changeProtocol(record, myChange, {}, s("mario"), when, problem));
    EXPECT_EQ(problem, s("Il protocollo 1 in Entrata è stato modificato da un'altra postazione dopo che lo si è aperto: la modifica non "
                         "è stata salvata e nulla è stato sovrascritto. Lo si riapra per vederlo com'è ora."));
    EXPECT_FALSE(here.cancelProtocol(record, s("errore"), s("mario"), when, problem));
    const auto now = here.protocol(record.id);
    ASSERT_TRUE(now);
    EXPECT_EQ(archive::fieldText(now->fields, archive::Field::Subject), s("Domanda corretta"));
    EXPECT_FALSE(now->cancellation);
    // A cancellation based on the fresh copy goes through.
    EXPECT_TRUE(here.cancelProtocol(*now, s("doppione"), s("mario"), when, problem)) << problem.toStdString();
    EXPECT_TRUE(archive::LegalRegister(here).verify().empty()) << "insertion, change and cancellation each in the history";

    // Drains the notifications still pending, so the next heard() waits only for new ones.
    heard();   // the change and the cancellations
    ASSERT_TRUE(server.stop());
    // While the server is down the registration fails with the connection message.
    EXPECT_FALSE(there.registerProtocol(archive::RegisterKind::Uscita, fields, s("luca"), when, problem, s("modulo-2")));
    EXPECT_TRUE(problem.startsWith(s("La connessione con l'archivio condiviso si è interrotta"))) << problem.toStdString();
    ASSERT_TRUE(server.start());
    // After the restart the same form key registers once, as number 1, and sending it again
    // returns 1 again.
    EXPECT_EQ(there.registerProtocol(archive::RegisterKind::Uscita, fields, s("luca"), when, problem, s("modulo-2")), 1) << problem.toStdString();
    EXPECT_EQ(there.registerProtocol(archive::RegisterKind::Uscita, fields, s("luca"), when, problem, s("modulo-2")), 1);
    // The restart closed the listening connection, so no notifications come back from it.
    EXPECT_TRUE(mine->takeNotifications().isEmpty()) << "a listener finds its connection closed";
    archive::ProtocolQuery uscita;
    uscita.kind = archive::RegisterKind::Uscita;
    // Using the connection again reconnects it and resumes listening, as the final heard() shows.
    EXPECT_EQ(here.countProtocols(uscita), 1) << "reconnected, and listening again: " << mine->lastError().toStdString();
    EXPECT_TRUE(there.registerProtocol(archive::RegisterKind::Uscita, fields, s("luca"), when, problem, s("modulo-3")));
    EXPECT_EQ(heard(), QStringList{s("Uscita")});
}

// The counter settings and the attachments, on the server.
TEST(ArchiveToolSharedArchive, CountersAndAttachmentsOnTheServer)
{
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    QString problem;
    auto database = archive::Database::connect(server.createDatabase(s("ufficio")), problem);
    ASSERT_TRUE(database && archive::DatabaseArchive::create(*database, s("mario"), s("segreta"), s("area"), problem)) << problem.toStdString();
    archive::DatabaseArchive shared(*database);
    const QDateTime when(QDate(2026, 12, 8), QTime(9, 0));
    // Setting the counter to 499 makes the next Uscita number 500.
    ASSERT_TRUE(shared.setCounter(archive::RegisterKind::Uscita, 499, s("mario"), when, problem)) << problem.toStdString();
    archive::Fields fields;
    fields[static_cast<std::size_t>(archive::Field::Correspondent)] = s("Comune");
    fields[static_cast<std::size_t>(archive::Field::Subject)] = s("Risposta");
    EXPECT_EQ(shared.registerProtocol(archive::RegisterKind::Uscita, fields, s("mario"), when, problem), 500);
    const auto history = shared.history();
    ASSERT_GE(history.size(), 2u);
    // The second-to-last entry is the counter change, written before the insertion that used it.
    EXPECT_EQ(history[history.size() - 2].changes, s("Progressivo in Uscita: «0» → «499»")) << "recorded before the insertion";

    // The explicit length of 20 keeps the bytes after the embedded zero byte.
    const QByteArray scan("%PDF-1.4\x00\xff scansione", 20);
    ASSERT_TRUE(shared.storeAttachment(s("Uscita-500 risposta.pdf"), scan, problem)) << problem.toStdString();
    // An attachment name already in use is refused, and the stored content is not replaced.
    EXPECT_FALSE(shared.storeAttachment(s("Uscita-500 risposta.pdf"), "altro", problem));
    EXPECT_EQ(problem, s("Nell'archivio condiviso c'è già un allegato Uscita-500 risposta.pdf: non è stato sostituito."));
    // A name with ".." path parts is refused.
    EXPECT_FALSE(shared.storeAttachment(s("../../.bashrc"), "x", problem)) << "never a name that leads out of the folder";
    // attachmentNames lists the names that begin with the prefix given.
    EXPECT_EQ(shared.attachmentNames(s("Uscita-500 ")), QStringList{s("Uscita-500 risposta.pdf")});
    TempDir viewer;
    const QString copy = shared.attachmentCopy(s("Uscita-500 risposta.pdf"), viewer.path(), problem);
    ASSERT_FALSE(copy.isEmpty()) << problem.toStdString();
    EXPECT_EQ(readFileBytes(copy), scan);
    // The copy is not readable by group or others.
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{})
        << "only its owner reads the copy";
}

TEST(ArchiveToolSharedArchive, SavedMessagesAreRegisteredOnTheServerOnce)
{
    testsupport::PrivatePostgres server;
    QString uri;
    auto database = testsupport::newSharedArchive(server, s("mario"), s("segreta"), &uri);
    ASSERT_TRUE(database);
    const ToolRun run = runTool({s("protocolla-email"), uri, fixturePath(s("mail/pec.eml")), fixturePath(s("mail/attachments.eml"))});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The two messages become Entrata 1 and 2 in the order given.
    EXPECT_EQ(lines(run.out), (QStringList{s("Entrata 1\tpec.eml\tRichiesta documenti"), s("Entrata 2\tattachments.eml\tRelazione tecnica e fattura")}));
    archive::DatabaseArchive shared(*database);
    // Attachments are stored under names prefixed with their record, for example "Entrata-2
    // logo.png".
    EXPECT_TRUE(shared.attachmentNames(s("Entrata-1 ")).contains(s("Entrata-1 messaggio.eml")));
    EXPECT_TRUE(shared.attachmentNames(s("Entrata-2 ")).contains(s("Entrata-2 logo.png")));
    EXPECT_TRUE(archive::LegalRegister(shared).verify().empty());

    const QString today = QDate::currentDate().toString(s("dd/MM/yyyy"));
    const ToolRun again = runTool({s("protocolla-email"), uri, fixturePath(s("mail/pec.eml"))});
    // pec.eml is recognised on the server as Entrata 1, and the count stays at 2.
    EXPECT_EQ(again.out, s("pec.eml\tgià protocollato come Entrata 1 del %1\n").arg(today));
    EXPECT_EQ(shared.countProtocols({}), 2);
}

// A whole office moved into the shared archive: every record as it stood, its
// history's chain unbroken, contacts, users, lists, attachments byte for byte;
// never twice, never while the program holds the workbook.
TEST(ArchiveToolSharedArchive, AWorkbookMovesInWholeAndOnlyOnce)
{
    ThreeYears office;
    // The explicit length of 22 keeps every byte of the content, the ones after the zero byte
    // included.
    const QByteArray scan("%PDF-1.4 scansione\x00\x01\xff", 22);
    QDir(office.dir.path()).mkpath(s("Prot"));
    writeFileBytes(office.dir.filePath(s("Prot/Entrata-12 domanda.pdf")), scan);
    QDir(office.dir.path()).mkpath(s("Prot/vecchi"));
    // A file in a subfolder of Prot must move too, keeping its subfolder in its name.
    writeFileBytes(office.dir.filePath(s("Prot/vecchi/nota.txt")), "nota");
    {
        xls::ReadOptions readOptions;
        readOptions.password = store::layout::kWorkbookPassword;
        store::Workbook counted(std::move(xls::readWorkbookFile(office.path, readOptions)->workbook));
        const auto counter = store::layout::registerCounter(store::layout::RegisterKind::Entrata);
        // The Entrata counter goes to 30, so on the server the next number must be 31.
        counted.sheet(counter.sheet)->setNumber(counter.row, counter.column, 30);
        // Column B of Cliente (the company or person name) is given an accented name to check the
        // text round trip.
        counted.sheet(s("Cliente"))->setText(2, 2, s("Ditta Àlfa"));
        // What an office's own hands leave in a workbook: other kinds of
        // cells, a second user after an empty row, a sheet of its own.
        counted.sheet(s("Cliente"))->setNumber(2, 6, 100.25);
        auto entrata = *counted.sheet(s("Entrata"));
        // A text in Entrata's number column, a date with a time in its date column, and a note on
        // row 40 with no number, well below the records.
        entrata.setText(5, 1, s("4bis"));
        entrata.setDateTime(6, 2, QDateTime(QDate(2025, 3, 4), QTime(10, 30)));
        entrata.setText(40, 8, s("appunto senza numero"));
        auto varie = *counted.sheet(s("Varie"));
        // Varie A2 gets a number and Z10 a boolean; V2 and W2 get the access passwords.
        varie.setNumber(2, 1, 7);
        varie.setBoolean(10, 26, true);
        varie.setText(2, 22, s("admin"));
        varie.setText(2, 23, s("admin"));
        // A second user in row 4, after an empty row 3: K4 is id 2, N4 is bianchi and O4 is the
        // password.
        varie.setNumber(4, 11, 2);
        varie.setText(4, 14, s("bianchi"));
        varie.setText(4, 15, s("admin"));
        // A sheet of the office's own, with a date and an error cell.
        auto own = *counted.addSheet(s("Appunti"));
        own.setDate(1, 1, QDate(2024, 2, 29));
        own.setValue(3, 2, store::CellValue::fromError(xls::CellError::DivZero));
        store::SessionOptions options;
        options.password = store::layout::kWorkbookPassword;
        ASSERT_TRUE(store::saveWorkbookFile(counted.data(), office.path, options));
    }
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("ufficio"));
    {
        store::SessionOptions options;
        options.password = store::layout::kWorkbookPassword;
        // While the workbook is held the move is refused with status 1.
        auto held = store::WorkbookSession::open(office.path, options);
        ASSERT_TRUE(held);
        const ToolRun refused = runTool({s("porta-su-database"), office.path, uri});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains(s("Occorre prima chiudere il programma"))) << refused.err.toStdString();
    }
    const ToolRun moved = runTool({s("porta-su-database"), office.path, uri});
    ASSERT_EQ(moved.status, 0) << moved.err.toStdString();
    // The counts: 30 records per register, the one contact and both users, including the one after
    // the empty row.
    EXPECT_TRUE(moved.out.startsWith(s("Portati nell'archivio condiviso: 30 protocolli in Entrata, 30 in Uscita, 1 contatti, 2 utenti, ")))
        << moved.out.toStdString();
    EXPECT_TRUE(moved.out.endsWith(s(", 2 allegati.\n"))) << "a subfolder's files too: " << moved.out.toStdString();
    // Moving again into the same database is refused because it already holds an archive.
    const ToolRun twice = runTool({s("porta-su-database"), office.path, uri});
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(twice.err.startsWith(s("Il database contiene già un archivio"))) << twice.err.toStdString();

    QString problem;
    auto database = archive::Database::connect(uri, problem);
    ASSERT_TRUE(database) << problem.toStdString();
    archive::DatabaseArchive shared(*database);
    store::Workbook book = [&] {
        xls::ReadOptions options;
        options.password = store::layout::kWorkbookPassword;
        return store::Workbook(std::move(xls::readWorkbookFile(office.path, options)->workbook));
    }();
    const archive::WorkbookArchive original(book);
    for (const auto kind : {archive::RegisterKind::Entrata, archive::RegisterKind::Uscita}) {
        // Each record is compared as its fields, its cancellation and its fingerprint, in register
        // order.
        std::vector<std::tuple<archive::Fields, std::optional<archive::Cancellation>, QString>> there, here;
        original.forEachProtocol(kind, [&](archive::Protocol& r) { there.emplace_back(r.fields, r.cancellation, r.fingerprint); });
        shared.forEachProtocol(kind, [&](archive::Protocol& r) { here.emplace_back(r.fields, r.cancellation, r.fingerprint); });
        EXPECT_EQ(here, there) << "every record, in order, as it stood";
    }
    EXPECT_EQ(shared.history().size(), original.history().size());
    EXPECT_EQ(shared.lastFingerprint(), original.lastFingerprint());
    EXPECT_TRUE(archive::LegalRegister(shared).verify().empty()) << "the chain and the records agree there as here";
    const ToolRun verified = runTool({s("verifica"), uri});
    EXPECT_EQ(verified.status, 0) << verified.out.toStdString() << verified.err.toStdString();
    // Eleven entries: three from the history's start and the eight insertions of ThreeYears.
    EXPECT_TRUE(verified.out.startsWith(s("I protocolli concordano con il loro storico (11 voci;"))) << verified.out.toStdString();
    // The same day's register from either store, to the fingerprint.
    const QString day = QDate(office.year, 3, 5).toString(Qt::ISODate);
    const ToolRun dailyThere = runTool({s("giornaliero"), office.path, day, office.dir.filePath(s("file.pdf"))});
    const ToolRun dailyHere = runTool({s("giornaliero"), uri, day, office.dir.filePath(s("server.pdf"))});
    EXPECT_EQ(dailyHere.status, 0) << dailyHere.err.toStdString();
    EXPECT_TRUE(dailyHere.out.contains(s(": 1 in entrata, 1 in uscita."))) << dailyHere.out.toStdString();
    EXPECT_EQ(dailyHere.out, dailyThere.out);
    const ToolRun history = runTool({s("storico"), uri, s("Entrata"), s("11")});
    // Entrata 11 is i = 10, one of the records given an insertion, so storico prints the header
    // and that one entry.
    EXPECT_EQ(history.out.count(QLatin1Char('\n')), 2) << "the headers and the record's insertion: " << history.out.toStdString();
    EXPECT_EQ(runTool({s("storico"), uri, s("Uscita"), s("99")}).err, s("Lo storico non ha voci del protocollo 99 in Uscita.\n"));
    // createArchive's admin login still works on the server.
    EXPECT_TRUE(shared.checkUser(s("admin"), s("admin")));
    // The content is read back as hexadecimal and decoded, so every byte can be compared.
    const auto kept = database->run("SELECT encode(content, 'hex') FROM attachments WHERE name = 'Entrata-12 domanda.pdf'");
    ASSERT_TRUE(kept && kept->count() == 1);
    EXPECT_EQ(QByteArray::fromHex(kept->text(0, 0).toLatin1()), scan);
    const auto nested = database->run("SELECT convert_from(content, 'UTF8') FROM attachments WHERE name = 'vecchi/nota.txt'");
    EXPECT_TRUE(nested && nested->count() == 1 && nested->text(0, 0) == s("nota"));
    // PostgreSQL arrays start at 1, so texts[2] is the second text, the contact's name.
    const auto contact = database->run("SELECT texts[2] FROM contacts");
    ASSERT_TRUE(contact && contact->count() == 1);
    EXPECT_EQ(contact->text(0, 0), s("Ditta Àlfa"));

    // And back: every cell of every sheet as it was, the attachments byte for byte.
    TempDir back;
    const QString exported = back.filePath(s("Protocollo.xls"));
    const ToolRun out = runTool({s("esporta"), uri, exported, s("--password"), s("admin")});
    ASSERT_EQ(out.status, 0) << out.err.toStdString();
    EXPECT_TRUE(out.out.contains(s(": 30 protocolli in Entrata, 30 in Uscita, 1 contatti, 2 utenti, 11 voci dello storico, 2 allegati")))
        << out.out.toStdString();
    store::Workbook again = [&] {
        xls::ReadOptions options;
        options.password = store::layout::kWorkbookPassword;
        return store::Workbook(std::move(xls::readWorkbookFile(exported, options)->workbook));
    }();
    // Every cell of every sheet in the original is compared with the export, over the larger of
    // the two used ranges, so an extra cell on either side also fails.
    for (store::Sheet& sheet : book.sheets()) {
        const auto copy = again.sheet(sheet.name());
        ASSERT_TRUE(copy) << sheet.name().toStdString();
        const int rows = std::max(sheet.lastUsedRow(), copy->lastUsedRow());
        const int columns = std::max(sheet.lastUsedColumn(), copy->lastUsedColumn());
        for (int row = 1; row <= rows; ++row)
            for (int column = 1; column <= columns; ++column)
                ASSERT_EQ(copy->value(row, column), sheet.value(row, column))
                    << sheet.name().toStdString() << " " << store::address(row, column, false).toStdString();
    }
    // The attachments come back under Prot, the subfolder one included, byte for byte.
    EXPECT_EQ(readFileBytes(back.filePath(s("Prot/Entrata-12 domanda.pdf"))), scan);
    EXPECT_EQ(readFileBytes(back.filePath(s("Prot/vecchi/nota.txt"))), QByteArray("nota"));
    // Exporting again onto the file just written is refused with status 1.
    const ToolRun again2 = runTool({s("esporta"), uri, exported, s("--password"), s("admin")});
    EXPECT_EQ(again2.status, 1);
    EXPECT_TRUE(again2.err.startsWith(s("Il file "))) << "an export never writes over a file: " << again2.err.toStdString();

    const ToolRun next = runTool({s("protocolla"), uri, s("--registro"), s("entrata"), s("--mittente"), s("Anna"), s("--oggetto"), s("Dopo")});
    // The numbering continues from the counter of 30 set above, with 31.
    EXPECT_EQ(next.out, s("31\n")) << "numbering goes on from the workbook's counter";

    // The login window's list and check, its access recorded.
    EXPECT_EQ(shared.userNames(), (QStringList{s("admin"), s("bianchi")})) << "in the rows' order";
    // The password comparison is case-sensitive: "Admin" is refused.
    EXPECT_FALSE(shared.logIn(s("bianchi"), s("Admin"), QDateTime(QDate(2026, 12, 8), QTime(9, 5, 7))));
    EXPECT_TRUE(shared.logIn(s("bianchi"), s("admin"), QDateTime(QDate(2026, 12, 8), QTime(9, 5, 7))));
    const auto access = database->run("SELECT access FROM users WHERE name = 'bianchi'");
    // A successful login writes the access text: the login followed by the date and the time.
    EXPECT_TRUE(access && access->text(0, 0) == s("bianchi08/12/2026 09:05:07"));
}
