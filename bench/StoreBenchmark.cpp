// Timing of the workbook store on a full-size archive.
//
//   quadrilo-bench [--records N] [--contacts N] [--runs N] [DIR]
//
// Builds an archive (N records in each register, N contacts), writes it to
// DIR/Protocollo.xls (a temporary directory when DIR is not given, removed at
// the end) and times open, save, the raw read and write, the sheet preparation
// and a register scan; then, offscreen, the main window's first activation,
// the opening of a register into its list and the entry of a protocol with its
// save. Prints a plain table: median and minimum of the runs.
// Exits non-zero when a step fails or reads back something else than was built.

#include "desktop/NullDevices.h"
#include "printing/DailyRegister.h"
#include "app/Form1.h"
#include "app/Form2.h"
#include "app/Form4.h"
#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "printing/ListPrinting.h"
#include "printing/SheetPrint.h"
#include "store/Layout.h"
#include "store/Session.h"
#include "store/Sheet.h"
#include "store/Workbook.h"
#include "xls/ByteReader.h"
#include "xls/CompoundFile.h"
#include "xls/Encryption.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QDate>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quadrilo;
namespace layout = store::layout;
using SteadyClock = std::chrono::steady_clock;

// The run's settings, filled by parseArguments. Numeric values are accepted only from 1 to 65535,
// and the four flags below choose a mode other than the full benchmark.
struct Options {
    int records = 32766;
    int contacts = 5000;
    int runs = 5;
    QString directory;
    bool session = false;      // run one user's session on DIR's archive (a child of the benchmark)
    bool loginAtOnce = false;  // with --session: click "Entra" as the window shows, and end there
    bool bareWindow = false;   // show a bare Qt window, read the archive and decrypt it (the start's floor)
    bool openOnly = false;     // open DIR's archive --runs times, nothing else (for a profiler)
};

// Exits with status 1 through std::exit, so automatic objects of the callers, such as a temporary
// directory, are not destroyed.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "quadrilo-bench: %s\n", message.c_str());
    std::exit(1);
}

std::string text(const QString& s) { return s.toStdString(); }

// A double-based millisecond duration keeps fractions, so sub-millisecond steps do not round to
// zero.
double elapsedMs(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Peak resident set of this process (or of its waited-for children), in MiB.
double peakMiB(int who = RUSAGE_SELF)
{
    // On Linux ru_maxrss is in kilobytes, hence the division by 1024. With RUSAGE_CHILDREN it
    // reports the largest waited-for child. The zero-initialised struct makes a failing call read
    // as 0.
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A line of /proc/self/status in MiB ("VmRSS:", "VmHWM:"); 0 when unavailable.
double statusMiB(const char* key)
{
    // rfind(key, 0) == 0 is a prefix test. strtod skips the spaces after the key and stops at "
    // kB", so "VmRSS:   204800 kB" gives 200.0 MiB.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
    return 0;
}

// Current resident set.
double currentMiB() { return statusMiB("VmRSS:"); }
// Peak resident set of this program image: unlike ru_maxrss, it does not
// start from the peak of the parent that started us.
double imagePeakMiB() { return statusMiB("VmHWM:"); }

// ---- Synthetic archive content --------------------------------------------

class ContentGenerator {
public:
    // A fixed seed makes the archive repeat from run to run, but only for the same sequence of
    // calls. Entrata, Uscita and the contacts share one generator, so changing the Entrata count
    // changes Uscita's content too.
    explicit ContentGenerator(std::uint32_t seed) : m_random(seed) {}

    // Both bounds are inclusive.
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // True when the draw from 1 to 100 is at most percent: chance(40) holds for draws 1 to 40.
    bool chance(int percent) { return number(1, 100) <= percent; }
    // The array length comes from the template parameter, so each item is equally likely.
    template <std::size_t N>
    const char* pick(const char* const (&items)[N]) { return items[number(0, int(N) - 1)]; }

    // Days 0 to 364 after January 1, so December 31 of a leap year never occurs.
    QDate dateIn(int year) { return QDate(year, 1, 1).addDays(number(0, 364)); }

    QString firm()
    {
        static const char* const surnames[] = {"Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo",
                                              "Ricci", "Marino", "Greco", "Bruno", "Gallo", "Conti", "De Luca",
                                              "Mancini", "Costa", "Giordano", "Rizzo", "Lombardi", "Moretti",
                                              "Barbieri", "Fontana", "Santoro", "Mariani", "Rinaldi", "Caruso",
                                              "Ferrara", "Galli", "Martini", "Leone", "Longo", "Gentile"};
        static const char* const names[] = {"Mario", "Giuseppe", "Anna", "Francesca", "Luca", "Giovanni", "Paola",
                                           "Marco", "Chiara", "Alessandro", "Elena", "Roberto", "Silvia", "Andrea"};
        static const char* const forms[] = {"S.r.l.", "S.p.A.", "S.n.c.", "S.a.s.", "& Figli S.r.l.", "Costruzioni S.r.l.",
                                           "Impianti S.n.c.", "Servizi S.r.l.s."};
        static const char* const bodies[] = {"Comune di Roma", "Agenzia delle Entrate - Direzione Provinciale di Roma",
                                            "INPS Sede di Roma Eur", "Regione Lazio", "Camera di Commercio di Roma",
                                            "Tribunale Civile di Roma", "ASL Roma 1", "Prefettura di Roma",
                                            "Ministero dello Sviluppo Economico", "Banca Popolare del Lazio"};
        // Out of ten draws: 0 gives a public body, 1 or 2 a person's name, 3 a professional
        // studio, and 4 to 9 (six in ten) a surname with a company form.
        switch (number(0, 9)) {
        case 0: return QString::fromUtf8(pick(bodies));
        case 1:
        case 2: return QString::fromUtf8(pick(names)) + QLatin1Char(' ') + QString::fromUtf8(pick(surnames));
        case 3:
            return QStringLiteral("Studio %1 %2").arg(chance(50) ? QStringLiteral("Legale") : QStringLiteral("Tecnico"),
                                                       QString::fromUtf8(pick(surnames)));
        default:
            return QString::fromUtf8(pick(surnames)) + QLatin1Char(' ') + QString::fromUtf8(pick(forms));
        }
    }

    // 30 to 80 characters.
    QString subject()
    {
        static const char* const openings[] = {"Richiesta di", "Trasmissione", "Sollecito di", "Comunicazione relativa a",
                                              "Invio", "Riscontro alla nota su", "Convocazione per",
                                              "Autorizzazione per", "Rettifica di", "Notifica di"};
        static const char* const topics[] = {"pagamento della fattura", "documentazione tecnica", "rinnovo del contratto",
                                            "preventivo lavori di manutenzione", "verbale di sopralluogo",
                                            "certificato di regolarità contributiva", "variazione dei dati anagrafici",
                                            "accesso agli atti", "fornitura di materiale di cancelleria",
                                            "riunione del consiglio", "pratica edilizia", "dichiarazione IVA"};
        static const char* const tails[] = {"del mese di marzo", "anno 2025", "prot. precedente", "con urgenza",
                                           "sede di via Nazionale", "secondo semestre", "", "come da accordi"};
        // The shortest pair, "Invio pratica edilizia", is 22 characters. Without a tail it gets "
        // n. 1/2026" or longer appended, reaching at least 32. left(80) trims the long end.
        QString s = QString::fromUtf8(pick(openings)) + QLatin1Char(' ') + QString::fromUtf8(pick(topics));
        const QString tail = QString::fromUtf8(pick(tails));
        if (!tail.isEmpty())
            s += QLatin1Char(' ') + tail;
        if (s.size() < 30)
            s += QStringLiteral(" n. %1/2026").arg(number(1, 999));
        return s.left(80);
    }

    QString note(int row)
    {
        static const char* const notes[] = {"Consegnata a mano", "Pervenuta via PEC", "Originale in archivio",
                                           "Da restituire firmata", "Copia all'ufficio tecnico", "Risposta entro 30 giorni"};
        // Draws 0 to 3 leave the note empty (40 %), 4 to 6 pick a fixed note (30 %), and 7 to 9
        // name an attachment. The attachment number is row % 10000 padded to four digits: row
        // 12345 gives "Allegato:-scan2345.bmp".
        const int kind = number(0, 9);
        if (kind < 4)
            return {};
        if (kind < 7)
            return QString::fromUtf8(pick(notes));
        return QStringLiteral("Allegato:-scan%1.bmp").arg(row % 10000, 4, 10, QLatin1Char('0'));
    }

    // Zero-padded to five digits, so 100 becomes "00100".
    QString postalCode() { return QStringLiteral("%1").arg(number(100, 98168), 5, 10, QLatin1Char('0')); }
    QString phone(const char* prefix) { return QString::fromLatin1(prefix) + QStringLiteral(" %1").arg(number(1000000, 9999999)); }
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + number(0, 9));
        return s;
    }
    // Sixteen characters: six letters, two digits, a letter from A to L, two digits, a letter,
    // three digits and a final letter.
    QString fiscalCode()
    {
        QString s;
        for (int i = 0; i < 6; ++i)
            s += QChar(u'A' + number(0, 25));
        s += digits(2) + QChar(u'A' + number(0, 11)) + digits(2) + QChar(u'A' + number(0, 25)) + digits(3)
            + QChar(u'A' + number(0, 25));
        return s;
    }

private:
    // Each draw advances this engine, so the content depends on the order of calls as well as on
    // the seed.
    std::mt19937 m_random;
};

constexpr int kBusyDayRecords = 300;
// Row 1 holds the headers, so a register sheet fits 65535 records.
constexpr int kFullRegister = 65535;   // rows 2 to 65536
constexpr int kSessionEntries = 5;
// Three full sessions of five entries each add 15 records to Uscita. uscitaRecords therefore caps
// Uscita at 65535 - 15 = 65520.
constexpr int kSessions = 3;
constexpr double kTypingMs = 800;   // a login name and a password typed
constexpr const char* kFloorAfterPause = "floor after a pause as long as the typing";
constexpr const char* kLoginTyped = "login to \"Utente Autorizzato\"";

// Uscita leaves room for the sessions' entries on a full sheet.
int uscitaRecords(const Options& options) { return std::min(options.records, kFullRegister - kSessions * kSessionEntries); }
// The day of the last kBusyDayRecords records of each register, and the day the daily-register
// step collects.
const QDate kBusyDay(2026, 12, 9);

// Writes record i to row i + 1, numbered i. The last 300 get kBusyDay. The others spread over 9000
// days from 2000-01-01, as i * 9000 / records: with 32766 records, record 16383 falls 4500 days
// in. With 300 records or fewer, every record lands on the busy day.
void fillRegister(store::Sheet sheet, layout::RegisterKind kind, int records, ContentGenerator& gen)
{
    using namespace layout::reg;
    static const char* const correspondence[] = {"Lettera", "Raccomandata A/R", "PEC", "Fax", "E-mail", "Consegna a mano"};
    static const char* const sectors[] = {"Amministrazione", "Ufficio Tecnico", "Segreteria", "Personale", "Contabilità",
                                         "Ufficio Legale"};
    static const char* const assignees[] = {"Dott. Bianchi", "Geom. Ferri", "Rag. Colombo", "Ing. Marino",
                                           "Avv. Esposito", "Sig.ra Conti"};
    static const char* const attachments[] = {"", "", "1 foglio", "2 fogli", "3 fogli", "planimetria", "1 CD",
                                             "copia documento d'identità"};
    const QString marker = kind == layout::RegisterKind::Entrata ? QStringLiteral("E") : QStringLiteral("U");
    for (int i = 1; i <= records; ++i) {
        const int row = i + 1;
        sheet.setNumber(row, kNumber, i);
        // The last 300 records of each register make one busy day, for the daily register.
        sheet.setDate(row, kDate, i > records - kBusyDayRecords ? kBusyDay : QDate(2000, 1, 1).addDays(qint64(i) * 9000 / records));   // up to 2024
        sheet.setText(row, kCorrespondenceType, QString::fromUtf8(gen.pick(correspondence)));
        QString document;
        switch (gen.number(0, 5)) {
        case 0: document = QStringLiteral("Fattura n. %1/%2").arg(gen.number(1, 999)).arg(gen.number(2000, 2026)); break;
        case 1: document = QStringLiteral("Preventivo"); break;
        case 2: document = QStringLiteral("Contratto"); break;
        case 3: document = QStringLiteral("Circolare n. %1").arg(gen.number(1, 60)); break;
        case 4: document = QStringLiteral("Sollecito di pagamento"); break;
        default: document = QStringLiteral("Comunicazione"); break;
        }
        sheet.setText(row, kDocumentType, document);
        // Eight in ten records get a document date. It is stored as dd/MM/yyyy text, while kDate
        // goes through setDate.
        if (gen.chance(80))
            sheet.setText(row, kDocumentDate, gen.dateIn(gen.number(2000, 2026)).toString(QStringLiteral("dd/MM/yyyy")));
        sheet.setText(row, kCorrespondent, gen.firm());
        sheet.setText(row, kSubject, gen.subject());
        sheet.setText(row, kNote, gen.note(row));
        sheet.setText(row, kAttachments, QString::fromUtf8(gen.pick(attachments)));
        sheet.setText(row, kSector, QString::fromUtf8(gen.pick(sectors)));
        sheet.setText(row, kAssignee, QString::fromUtf8(gen.pick(assignees)));
        sheet.setText(row, kMarker, marker);
    }
}

// Writes contact i to row i + 1 with id i. The name is drawn once and reused for the e-mail, and
// town and province come from the same pair. Fax, mobile, VAT number, reference, remarks and note
// are each set only on their chance, so those cells stay empty otherwise.
void fillContacts(store::Sheet sheet, int contacts, ContentGenerator& gen)
{
    using namespace layout::contact;
    static const char* const types[] = {"Fornitore", "Cliente", "Ente pubblico", "Professionista", "Privato"};
    static const char* const streets[] = {"Via Giuseppe Garibaldi", "Via Nazionale", "Piazza del Popolo", "Viale Europa",
                                         "Corso Vittorio Emanuele II", "Via dei Mille", "Largo Argentina"};
    static const char* const towns[][2] = {{"Roma", "RM"}, {"Milano", "MI"}, {"Napoli", "NA"}, {"Torino", "TO"},
                                          {"Firenze", "FI"}, {"Bologna", "BO"}, {"Latina", "LT"}, {"Frosinone", "FR"}};
    for (int i = 1; i <= contacts; ++i) {
        const int row = i + 1;
        const QString name = gen.firm();
        const auto& town = towns[gen.number(0, 7)];
        sheet.setNumber(row, kId, i);
        sheet.setText(row, kName, name);
        sheet.setText(row, kType, QString::fromUtf8(gen.pick(types)));
        sheet.setText(row, kDate, gen.dateIn(gen.number(2000, 2026)).toString(QStringLiteral("dd/MM/yyyy")));
        sheet.setText(row, kAddress, QString::fromUtf8(gen.pick(streets)) + QStringLiteral(", %1").arg(gen.number(1, 250)));
        sheet.setText(row, kPostalCode, gen.postalCode());
        sheet.setText(row, kTown, QString::fromUtf8(town[0]));
        sheet.setText(row, kProvince, QString::fromUtf8(town[1]));
        sheet.setText(row, kTelephone, gen.phone("06"));
        if (gen.chance(40))
            sheet.setText(row, kFax, gen.phone("06"));
        if (gen.chance(60))
            sheet.setText(row, kMobile, gen.phone("347"));
        QString mail = name.toLower();
        mail.remove(QLatin1Char(' ')).remove(QLatin1Char('.')).remove(QLatin1Char('&'));
        sheet.setText(row, kEmail, QStringLiteral("info@") + mail.left(20) + QStringLiteral(".it"));
        sheet.setText(row, kFiscalCode, gen.fiscalCode());
        if (gen.chance(50))
            sheet.setText(row, kVatNumber, gen.digits(11));
        if (gen.chance(30))
            sheet.setText(row, kReference, gen.firm());
        if (gen.chance(20))
            sheet.setText(row, kRemarks, QStringLiteral("Contatto preferito: posta elettronica certificata"));
        if (gen.chance(10))
            sheet.setText(row, kNote, QStringLiteral("Verificare recapito"));
    }
}

void fillVarie(store::Sheet sheet)
{
    using namespace layout::varie;
    // Each list fills its column from row 2 down, with row 1 left to the sheet's header. The
    // owner's details go to the fixed cells named in layout.
    const std::vector<std::pair<int, std::vector<const char*>>> lists = {
        {kCorrespondenceTypes, {"Lettera", "Raccomandata A/R", "PEC", "Fax", "E-mail", "Consegna a mano"}},
        {kDocumentTypes, {"Fattura", "Preventivo", "Contratto", "Circolare", "Sollecito di pagamento", "Comunicazione"}},
        {kSectors, {"Amministrazione", "Ufficio Tecnico", "Segreteria", "Personale", "Contabilità", "Ufficio Legale"}},
        {kAssignees, {"Dott. Bianchi", "Geom. Ferri", "Rag. Colombo", "Ing. Marino", "Avv. Esposito", "Sig.ra Conti"}},
        {kContactTypes, {"Fornitore", "Cliente", "Ente pubblico", "Professionista", "Privato"}},
    };
    for (const auto& [column, items] : lists)
        for (std::size_t i = 0; i < items.size(); ++i)
            sheet.setText(int(i) + 2, column, QString::fromUtf8(items[i]));
    sheet.setText(layout::kOwnerName.row, layout::kOwnerName.column, QStringLiteral("Studio Associato Moretti"));
    sheet.setText(layout::kOwnerSeat.row, layout::kOwnerSeat.column, QStringLiteral("Via Nazionale 12, 00184 Roma"));
    sheet.setText(layout::kOwnerFiscalCode.row, layout::kOwnerFiscalCode.column, QStringLiteral("MRTGNN70A01H501Z"));
    sheet.setText(layout::kOwnerVatNumber.row, layout::kOwnerVatNumber.column, QStringLiteral("01234567890"));
}

// Any missing sheet ends the benchmark. The handle is returned by value and writes through to the
// workbook.
store::Sheet requireSheet(store::Workbook& workbook, const QString& name)
{
    auto sheet = workbook.sheet(name);
    if (!sheet)
        fail("no sheet " + text(name));
    return *sheet;
}

void setCounter(store::Workbook& workbook, const layout::CellLocation& at, double value)
{
    requireSheet(workbook, at.sheet).setNumber(at.row, at.column, value);
}

// Only the password is set. Every open and save here uses it, so the built file can be read back.
store::SessionOptions sessionOptions()
{
    store::SessionOptions options;
    options.password = layout::kWorkbookPassword;
    return options;
}

// Filling (including prepareSheets) and writing the file are timed apart.
struct BuildFigures {
    double fillMs = 0;
    double writeMs = 0;
};

// Builds in memory and saves once. The counters are set to the last number written for each
// register, and the contact id counter to one past the last id (contacts + 1).
BuildFigures buildArchive(const Options& options, const QString& path)
{
    BuildFigures figures;
    auto start = SteadyClock::now();
    store::Workbook workbook = layout::createArchive(QStringLiteral("admin"), QStringLiteral("admin"));
    ContentGenerator gen(20260412u);
    fillRegister(requireSheet(workbook, layout::kEntrata), layout::RegisterKind::Entrata, options.records, gen);
    fillRegister(requireSheet(workbook, layout::kUscita), layout::RegisterKind::Uscita, uscitaRecords(options), gen);
    fillContacts(requireSheet(workbook, layout::kCliente), options.contacts, gen);
    fillVarie(requireSheet(workbook, layout::kVarie));
    setCounter(workbook, layout::kEntrataCounter, options.records);
    setCounter(workbook, layout::kUscitaCounter, uscitaRecords(options));
    setCounter(workbook, layout::kContactIdCounter, options.contacts + 1);
    layout::prepareSheets(workbook);
    figures.fillMs = elapsedMs(start);

    start = SteadyClock::now();
    auto saved = store::saveWorkbookFile(workbook.data(), path, sessionOptions());
    if (!saved)
        fail("cannot write " + text(path) + ": " + text(saved.error().detail));
    figures.writeMs = elapsedMs(start);
    return figures;
}

// Builds the archive in a child process, so that the parent's peak memory
// starts clean and belongs to the measured steps alone.
BuildFigures buildInChild(const Options& options, const QString& path, double& childPeakMiB)
{
    int channel[2];
    if (pipe(channel) != 0)
        fail("pipe failed");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        close(channel[0]);
        const BuildFigures figures = buildArchive(options, path);
        const double values[3] = {figures.fillMs, figures.writeMs, peakMiB()};
        const bool written = write(channel[1], values, sizeof values) == ssize_t(sizeof values);
        std::fflush(nullptr);
        // _exit skips exit handlers and destructors inherited from the parent's image, so output
        // is flushed by hand first.
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    double values[3] = {};
    const bool received = read(channel[0], values, sizeof values) == ssize_t(sizeof values);
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("building the archive failed");
    childPeakMiB = values[2];
    return BuildFigures{values[0], values[1]};
}

// Every question answered Sì; messages counted. What the user waits is
// taken from the answer to the next message box.
class AnswerYes final : public Dialogs {
public:
    void message(QWidget*, const QString&, const QString& text, MessageIcon) override
    {
        ++messages;
        lastMessage = text;
        if (answeredAt) {
            sinceAnswer.push_back(elapsedMs(*answeredAt));
            answeredAt.reset();
            answeredMessage = text;
            answeredMessageAt = SteadyClock::now();
        }
    }
    bool askYesNo(QWidget*, const QString&, const QString&, MessageIcon, DefaultAnswer) override
    {
        answeredAt = SteadyClock::now();
        return true;
    }
    std::optional<QString> inputBox(QWidget*, const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    int messages = 0;
    QString lastMessage;
    QString answeredMessage;   // the first after the last answer: what the user waited for
    // Set by askYesNo, or directly by a caller that wants a click timed as an answer.
    std::optional<SteadyClock::time_point> answeredAt;
    std::optional<SteadyClock::time_point> answeredMessageAt;   // when it showed
    // One entry per answered question that a message followed. Callers clear it before a batch and
    // compare its size with the number of clicks.
    std::vector<double> sinceAnswer;
};

// ---- Timing ---------------------------------------------------------------

struct Timing {
    std::string name;
    std::vector<double> samples;

    // Sorts a copy and averages the two middle values for an even count: {3, 5, 8, 10} gives 6.5.
    double median() const
    {
        std::vector<double> s = samples;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double minimum() const { return *std::min_element(samples.begin(), samples.end()); }
    double maximum() const { return *std::max_element(samples.begin(), samples.end()); }
};

// Runs step `runs` times; `setup` (not timed) runs before each.
Timing measure(const std::string& name, int runs, const std::function<void()>& step,
               const std::function<void()>& setup = {})
{
    Timing timing{name, {}};
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        const auto start = SteadyClock::now();
        step();
        timing.samples.push_back(elapsedMs(start));
    }
    return timing;
}

// Stream offset of the FILEPASS record (headers are never encrypted).
std::optional<std::size_t> filePassOffset(std::span<const std::uint8_t> stream)
{
    // Walks the unencrypted record headers, each a 16-bit type and a 16-bit size. It returns the
    // offset of the FILEPASS header, type 0x002F. The walk stops at a record of type 0x000A or at
    // a body that runs past the stream, and then there is no offset.
    xls::ByteReader in(stream);
    while (in.has(4)) {
        const std::size_t offset = in.position();
        const std::uint16_t type = in.u16();
        const std::uint16_t size = in.u16();
        if (type == 0x002F)
            return offset;
        if (type == 0x000A || !in.has(size))
            break;
        in.skip(size);
    }
    return std::nullopt;
}

// Reads every cell of every record of the register and checks what it finds.
std::size_t scanRegister(store::Sheet sheet, int expectedRecords)
{
    // Counts rows from 2 until the first empty number cell, summing the text lengths of columns 1
    // to kHeaderCount. A row count other than expectedRecords ends the benchmark. The sum serves
    // as a checksum, so the reads are not discarded.
    std::size_t characters = 0;
    int row = 2;
    for (; !sheet.isEmpty(row, layout::reg::kNumber); ++row)
        for (int column = 1; column <= layout::reg::kHeaderCount; ++column)
            characters += std::size_t(sheet.text(row, column).size());
    if (row - 2 != expectedRecords)
        fail("scan found " + std::to_string(row - 2) + " records, expected " + std::to_string(expectedRecords));
    return characters;
}

std::size_t scanRegisterValues(store::Sheet sheet)
{
    // Sums each cell's kind as an integer. The result means nothing beyond using every value read.
    std::size_t kinds = 0;
    for (int row = 2; !sheet.isEmpty(row, layout::reg::kNumber); ++row)
        for (int column = 1; column <= layout::reg::kHeaderCount; ++column)
            kinds += std::size_t(sheet.value(row, column).kind());
    return kinds;
}

bool parsePositive(const char* arg, int& out)
{
    // The whole argument must be a number from 1 to 65535. "12x" fails on the trailing character,
    // and an empty string parses as 0 and fails the range.
    char* end = nullptr;
    const long value = std::strtol(arg, &end, 10);
    if (!end || *end || value < 1 || value > 65535)
        return false;
    out = int(value);
    return true;
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    // Mode flags are checked first. A value flag consumes the next argument. Any other argument
    // starting with a dash prints the usage, and a plain argument becomes the directory, the last
    // one winning.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--records" ? &options.records
            : arg == "--contacts"        ? &options.contacts
            : arg == "--runs"            ? &options.runs
                                         : nullptr;
        if (arg == "--session") {
            options.session = true;
        } else if (arg == "--login-at-once") {
            options.loginAtOnce = true;
        } else if (arg == "--bare-window") {
            options.bareWindow = true;
        } else if (arg == "--open-only") {
            options.openOnly = true;
        } else if (target) {
            if (i + 1 >= argc || !parsePositive(argv[++i], *target))
                fail("bad value for " + arg);
        } else if (!arg.empty() && arg[0] == '-') {
            fail("usage: quadrilo-bench [--records N] [--contacts N] [--runs N] [DIR]");
        } else {
            options.directory = QString::fromLocal8Bit(argv[i]);
        }
    }
    if (options.records > kFullRegister || options.contacts > kFullRegister)
        fail("at most 65535 records or contacts");
    return options;
}

void printRow(const char* name, const std::string& value) { std::printf("  %-44s %s\n", name, value.c_str()); }

// The 64-byte buffer truncates longer results.
std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// The floor of a save: one RC4 pass over the archive's stream, then the
// write and fsync of as many bytes as its file has. The file is read when
// made, so that a measure does nothing but those.
class SaveFloor {
public:
    explicit SaveFloor(const QString& directory)
        : m_scratch(QFile::encodeName(QDir(directory).filePath(QStringLiteral(".floor"))))
    {
        auto bytes = xls::readFileBytes(QDir(directory).filePath(layout::kWorkbookFileName));
        // A failed file read becomes a Result holding an empty Error, so one check covers both
        // failures.
        auto container = bytes ? xls::readCompoundFile(*bytes) : xls::Result<xls::ContainerContent>(xls::Error{});
        if (!container)
            fail("cannot read the written file back");
        const auto filePass = filePassOffset(container->workbookStream);
        if (!filePass)
            fail("no FILEPASS in the written stream");
        // The bytes are moved only after the container has been parsed from them.
        m_file = std::move(*bytes);
        m_stream = std::move(container->workbookStream);
        m_filePass = *filePass;
    }

    double measure() const
    {
        std::vector<std::uint8_t> stream = m_stream;
        auto start = SteadyClock::now();
        if (!xls::decryptWorkbookStream(stream, m_filePass, {layout::kWorkbookPassword}))
            fail("decryptWorkbookStream failed");
        const double rc4 = elapsedMs(start);
        start = SteadyClock::now();
        const int fd = ::open(m_scratch.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, m_file.data(), m_file.size()) != ssize_t(m_file.size()) || ::fsync(fd) != 0)
            fail("cannot write the floor's file");
        ::close(fd);
        const double written = elapsedMs(start);
        ::unlink(m_scratch.constData());
        return rc4 + written;
    }

private:
    QByteArray m_scratch;
    std::vector<std::uint8_t> m_file;
    std::vector<std::uint8_t> m_stream;
    std::size_t m_filePass = 0;
};

// The floor of the start: a bare window of the same toolkit shown, plus one
// read and one RC4 pass of the archive. Prints the milliseconds.
int runBareWindow(const Options& options, int argc, char** argv)
{
    // The clock starts before QApplication, so the toolkit's start-up counts. Offscreen is set
    // only when QT_QPA_PLATFORM is unset, so a chosen platform is kept.
    const auto start = SteadyClock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    QApplication::processEvents();
    auto bytes = xls::readFileBytes(QDir(options.directory).filePath(layout::kWorkbookFileName));
    auto container = bytes ? xls::readCompoundFile(*bytes) : xls::Result<xls::ContainerContent>(xls::Error{});
    if (!container)
        fail("cannot read the archive");
    const auto filePass = filePassOffset(container->workbookStream);
    if (!filePass || !xls::decryptWorkbookStream(container->workbookStream, *filePass, {layout::kWorkbookPassword}))
        fail("cannot decrypt the archive");
    std::printf("%.1f\n", elapsedMs(start));
    return 0;
}

// One user's session, as the program runs it, in a process of its own so
// that its peak memory is the session's: the login window, the login, both
// registers listed, five entries, a search, the Entrata list printed to PDF,
// the exit. Prints "name<TAB>ms" lines and the peak.
int runSession(const Options& options, int argc, char** argv)
{
    // Writes a line protocol that main parses: "name<TAB>ms" timings,
    // "memory<TAB>stage<TAB>peak<TAB>current" stages, and one "peak<TAB>MiB" line. The exit
    // callback given to Form2 sets ended, and it sets exitMs once exitAsked is set.
    const QString directory = options.directory;
    const auto processStart = SteadyClock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AnswerYes dialogs;
    NoDesktop desktop;
    SystemClock clock;
    NoPrinters printers;
    NoScanner scanner;
    std::vector<std::pair<std::string, std::pair<double, double>>> stages;   // peak and current RSS after each step
    // Records the image's own peak (VmHWM) and current RSS, so figures are not inherited from the
    // parent benchmark.
    const auto stage = [&](const char* name) { stages.emplace_back(name, std::pair(imagePeakMiB(), currentMiB())); };
    bool ended = false;
    std::optional<SteadyClock::time_point> exitAsked;
    double exitMs = 0;
    Form2 login(ProgramSetup{dialogs, desktop, clock, printers, scanner, directory, [&] {
                                 ended = true;
                                 if (exitAsked)
                                     exitMs = elapsedMs(*exitAsked);
                             }, {}, {}, {}});
    if (!login.Form_Load())
        fail("the login window did not start");
    login.show();
    QApplication::processEvents();
    // From the process start to the login window shown, including Form_Load.
    const double startMs = elapsedMs(processStart);
    stage("the login window, the workbook open");

    // These credentials match the admin user that buildArchive creates.
    login.findChild<QComboBox*>(QStringLiteral("Combo1"))->setCurrentText(QStringLiteral("admin"));
    login.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("admin"));
    // A name and a password take a user a second or more to type, while the
    // registers are read; --login-at-once clicks without that time.
    if (!options.loginAtOnce) {
        const auto typing = SteadyClock::now();
        // Spins the event loop in 10 ms slices for kTypingMs, so work scheduled on the event loop
        // can run during the typing time.
        while (elapsedMs(typing) < kTypingMs)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Marks the click as an answer, so the next message box is timed as the login's wait.
    dialogs.answeredAt = SteadyClock::now();   // the click, as if answered
    login.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    // A register past nine tenths of its sheet (full sheets) is told after it.
    if (dialogs.answeredMessage != QStringLiteral("Utente Autorizzato") || dialogs.sinceAnswer.size() != 1 || !login.mainWindow())
        fail("the login was refused: " + text(dialogs.lastMessage));
    const double loginMs = dialogs.sinceAnswer.front();
    // The box's OK to the main window, shown and filled: the login's checks
    // of the registers, the window built, its first activation.
    const double toMainWindowMs = elapsedMs(*dialogs.answeredMessageAt);
    // In this mode only the login figure is printed, with no memory lines.
    if (options.loginAtOnce) {
        std::printf("login clicked as the window shows\t%.1f\n", loginMs);
        return 0;
    }
    Form1& form = *login.mainWindow();
    QApplication::processEvents();
    stage("logged in, the main window shown");

    form.findChild<QAction*>(QStringLiteral("MenuClienti"))->trigger();
    stage("Entrata listed");
    form.findChild<QAction*>(QStringLiteral("MenuArchiviazione"))->trigger();
    auto* list = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
    stage("then Uscita listed");
    // Cleared so that only the five entries' answer-to-message times remain.
    dialogs.sinceAnswer.clear();
    for (int i = 0; i < kSessionEntries; ++i) {
        form.findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QStringLiteral("8/12/2026"));
        form.findChild<QLineEdit*>(QStringLiteral("Text4"))->setText(QStringLiteral("BETA SNC"));
        form.findChild<QLineEdit*>(QStringLiteral("Text5"))->setText(QStringLiteral("Trasmissione documenti %1").arg(i));
        form.findChild<QPushButton*>(QStringLiteral("Command16"))->click();
        QApplication::processEvents();
    }
    // Each entry's yes must be followed by one timed message, and the last must be the insertion
    // notice.
    if (dialogs.sinceAnswer.size() != kSessionEntries || dialogs.lastMessage != QStringLiteral(" Protocollo inserito "))
        fail("the five entries did not all land");
    const std::vector<double> entries = dialogs.sinceAnswer;
    stage("five entries saved");
    form.findChild<QLineEdit*>(QStringLiteral("searchWords"))->setText(QStringLiteral("pratica edilizia"));
    QApplication::processEvents();
    // Typing into the search field must leave at least one row in the list.
    if (list->model()->rowCount() <= 0)
        fail("the search found nothing");
    stage("a search");

    auto entrata = requireSheet(login.session()->workbook(), layout::kEntrata);
    // The list's page setup at 90 %, dated as the entries, before printing the Entrata sheet.
    printing::applyListPageSetup(login.session()->workbook(), printing::ListCode::Entrata, QDate(2026, 12, 8), 90);
    {
        QPdfWriter pdf(QDir(directory).filePath(QStringLiteral("Entrata-sessione.pdf")));
        if (printing::printSheet(pdf, entrata).pages <= 0)
            fail("the list was not printed");
    }
    stage("the Entrata list printed to PDF");

    exitAsked = SteadyClock::now();
    form.findChild<QAction*>(QStringLiteral("MenuEsci"))->trigger();
    // The exit callback must have run by the time the action's trigger returns.
    if (!ended)
        fail("the exit did not end the program");
    std::printf("start to the login window\t%.1f\n", startMs);
    std::printf("%s\t%.1f\n", kLoginTyped, loginMs);
    std::printf("\"Utente Autorizzato\" to the main window shown\t%.1f\n", toMainWindowMs);
    for (double ms : entries)
        std::printf("\"Sì\" to \" Protocollo inserito \"\t%.1f\n", ms);
    std::printf("exit (\"Esci dal programma\", saved)\t%.1f\n", exitMs);
    // Taken after the timing lines, so the exit's memory is included in the stages printed below.
    stage("the exit");
    for (const auto& [name, figures] : stages)
        std::printf("memory\t%s\t%.1f\t%.1f\n", name.c_str(), figures.first, figures.second);
    std::printf("peak\t%.1f\n", imagePeakMiB());
    // The floor again, after a pause as long as the typing before the login:
    // a processor left idle that long can be slower at first, for the
    // login's save and for this floor alike. Its copies of the file come
    // after the session's peak; the printout goes to the disk before, so
    // that its fsync writes only its own file.
    const SaveFloor saveFloor(directory);
    ::sync();
    // sync flushes earlier writes, such as the printout, so the floor's fsync carries only its own
    // file. The pause matches the typing wait before the login.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kTypingMs));
    std::printf("%s\t%.1f\n", kFloorAfterPause, saveFloor.measure());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // --session takes precedence, then --open-only, then --bare-window, and only then the full
    // benchmark.
    const Options options = parseArguments(argc, argv);
    if (options.session)
        return runSession(options, argc, argv);
    if (options.openOnly) {
        for (int run = 0; run < options.runs; ++run) {
            // Repeated opens with no timing and no output, each result released at the end of its
            // iteration.
            auto opened = store::WorkbookSession::open(options.directory + QStringLiteral("/Protocollo.xls"), sessionOptions());
            if (!opened)
                fail("open failed");
        }
        return 0;
    }
    if (options.bareWindow)
        return runBareWindow(options, argc, argv);
    // Without DIR a QTemporaryDir is used, removed when it goes out of scope at the end of main. A
    // given DIR is created if missing.
    std::optional<QTemporaryDir> temporary;
    QString directory = options.directory;
    if (directory.isEmpty()) {
        temporary.emplace();
        if (!temporary->isValid())
            fail("cannot create a temporary directory");
        directory = temporary->path();
    } else if (!QDir().mkpath(directory)) {
        fail("cannot create " + text(directory));
    }
    const QString path = QDir(directory).filePath(layout::kWorkbookFileName);

    double buildPeak = 0;
    // The build runs in a child before the QApplication exists, so the fork happens in a process
    // without the toolkit started.
    const BuildFigures build = buildInChild(options, path, buildPeak);
    const qint64 fileSize = QFileInfo(path).size();

    // Open once to check the content and to take the memory figure.
    // The windows are drawn offscreen; the application exists after the fork.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double startPeak = peakMiB();
    std::unique_ptr<store::WorkbookSession> session;
    {
        auto opened = store::WorkbookSession::open(path, sessionOptions());
        if (!opened)
            fail("cannot open " + text(path) + ": " + text(opened.error().detail));
        session = std::move(*opened);
    }
    const double openPeak = peakMiB();
    const double openCurrent = currentMiB();
    // The build is checked on read-back: no dropped content, a first record numbered 1 with marker
    // "E" in column 12, a last row numbered records, and the Entrata counter equal to records.
    if (session->droppedContent() != xls::DroppedContent::None)
        fail("the reader dropped content of the built file");
    {
        auto entrata = requireSheet(session->workbook(), layout::kEntrata);
        if (entrata.text(2, 1) != QStringLiteral("1") || entrata.text(2, 12) != QStringLiteral("E")
            || entrata.text(options.records + 1, 1) != QString::number(options.records))
            fail("the register read back differs");
        auto counter = requireSheet(session->workbook(), layout::kVarie);
        if (counter.text(layout::kEntrataCounter.row, layout::kEntrataCounter.column) != QString::number(options.records))
            fail("the counter read back differs");
    }
    // Released before the timed steps, so each measurement opens its own session.
    session.reset();

    const int runs = options.runs;
    std::vector<Timing> timings;

    // (w) the windows, first, so that their memory figures are those of a
    // run: the session opened, the first activation, a register into its
    // list, entries with their saves.
    {
        auto opened = store::WorkbookSession::open(path, sessionOptions());
        if (!opened)
            fail("open failed");
        session = std::move(*opened);
    }
    AnswerYes dialogs;
    NoDesktop desktop;
    SystemClock clock;
    NoPrinters printers;
    NoScanner scanner;
    Form4 notes;
    std::unique_ptr<Form1> form;
    // Destroys any previous window before building a new one on the same session. As measure's
    // setup, it gives each "first activation" run a fresh window.
    const auto newForm = [&] {
        form.reset();
        form = std::make_unique<Form1>(Form1Setup{session.get(), nullptr, dialogs, desktop, clock, printers, scanner, directory, notes, [] {}, QStringLiteral("admin")});
    };
    timings.push_back(measure("main window: first activation", runs, [&] { form->show(); }, newForm));
    QAction* openEntrata = form->findChild<QAction*>(QStringLiteral("MenuClienti"));
    auto* list = form->findChild<QTreeView*>(QStringLiteral("ListView1"));
    if (!openEntrata || !list)
        fail("the main window lacks its controls");
    // The MenuClienti action lists Entrata, and the list must then show every record.
    timings.push_back(measure("open Entrata into the list (menu)", runs, [&] { openEntrata->trigger(); }));
    if (list->model()->rowCount() != options.records)
        fail("the list shows " + std::to_string(list->model()->rowCount()) + " records");
    // The search over the list, as typed: the first letter folds the
    // register's texts once; each letter after narrows the rows shown.
    auto* search = form->findChild<QLineEdit*>(QStringLiteral("searchWords"));
    if (!search)
        fail("the main window lacks its search field");
    // The setup clears the search and relists the register, so each run times the first letter on
    // a freshly listed Entrata.
    timings.push_back(measure("search: first letter", runs, [&] { search->setText(QStringLiteral("p")); },
                              [&] {
                                  search->clear();
                                  openEntrata->trigger();
                              }));
    // typed has 28 characters. Each run times keystrokes 2 to 28 (27 samples) and the clear (one
    // more), so 5 runs give 140 samples. The first letter is untimed.
    Timing keystrokes{"search: each further keystroke", {}};
    const QString typed = QStringLiteral("pratica edilizia contabilita");
    for (int run = 0; run < runs; ++run) {
        search->setText(typed.left(1));
        for (int length = 2; length <= typed.size(); ++length) {
            const auto start = SteadyClock::now();
            search->setText(typed.left(length));
            keystrokes.samples.push_back(elapsedMs(start));
        }
        const auto start = SteadyClock::now();
        search->clear();   // back to the whole register
        keystrokes.samples.push_back(elapsedMs(start));
    }
    timings.push_back(keystrokes);
    search->setText(typed);
    const int found = list->model()->rowCount();
    search->clear();
    // The full phrase must match some records but not all, and clearing must bring back the whole
    // register.
    if (found <= 0 || found >= options.records || list->model()->rowCount() != options.records)
        fail("the search found " + std::to_string(found) + " records");
    const double windowPeak = peakMiB();
    auto* insert = form->findChild<QPushButton*>(QStringLiteral("Command16"));
    const auto typeRecord = [&] {
        // Command18 clears the form before the date, correspondent and subject are typed.
        form->findChild<QPushButton*>(QStringLiteral("Command18"))->click();   // "Pulisci", as after a deletion
        form->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QStringLiteral("8/12/2026"));
        form->findChild<QLineEdit*>(QStringLiteral("Text4"))->setText(QStringLiteral("ALFA SRL"));
        form->findChild<QLineEdit*>(QStringLiteral("Text5"))->setText(QStringLiteral("Richiesta di documenti"));
    };
    // The click is wrapped by measure, but the sample kept is the time from each yes to the
    // following message, taken from dialogs. The step fails unless every run produced one timed
    // message and the last one matches expected.
    const auto timeAnswers = [&](const std::string& name, QPushButton* button, const std::function<void()>& setup,
                                 const QString& expected) {
        dialogs.sinceAnswer.clear();
        measure("", runs, [&] { button->click(); }, setup);
        if (dialogs.lastMessage != expected || dialogs.sinceAnswer.size() != std::size_t(runs))
            fail("\"" + text(expected) + "\" did not follow every \"Sì\" (last: " + text(dialogs.lastMessage) + ")");
        timings.push_back(Timing{name, dialogs.sinceAnswer});
    };
    // A record a quarter into the register (before the busy day), loaded from the list.
    const auto loadEarlierRecord = [&] {
        // Emits activated for row rowCount / 4, which is 8191 of 32766, loading that record into
        // the form. A new subject is then typed in.
        emit list->activated(list->model()->index(list->model()->rowCount() / 4, 0));
        form->findChild<QLineEdit*>(QStringLiteral("Text5"))->setText(QStringLiteral("Richiesta di documenti integrativi"));
    };
    timeAnswers("\"Sì\" to \"Protocollo  Modificato\"", form->findChild<QPushButton*>(QStringLiteral("Command17")), loadEarlierRecord,
                QStringLiteral("Protocollo  Modificato"));
    timeAnswers("\"Sì\" to \"Operazione eseguita\" (deleted)", form->findChild<QPushButton*>(QStringLiteral("Command19")),
                loadEarlierRecord, QStringLiteral("Operazione eseguita"));
    // Each deletion run removes one record, so after runs deletions the list is runs short. The
    // runs insertions after it bring the count back to records.
    if (list->model()->rowCount() != options.records - runs)
        fail("the deletions did not all land");
    // Entries last, so that a full register has room for them.
    timeAnswers("\"Sì\" to \" Protocollo inserito \"", insert, typeRecord, QStringLiteral(" Protocollo inserito "));
    if (list->model()->rowCount() != options.records)
        fail("the insertions did not all land");

    // The window is destroyed and the session closed before the floor reads the file as these
    // steps saved it.
    form.reset();
    const double insertPeak = peakMiB();
    session->close();
    session.reset();

    // The floor, in the same minutes: one RC4 pass over the stream as written
    // and the write and fsync of as many bytes as the file has.
    Timing floor{"floor: one RC4 pass + write and fsync of the file", {}};
    {
        const SaveFloor saveFloor(directory);
        for (int i = 0; i < runs; ++i)
            floor.samples.push_back(saveFloor.measure());
    }
    timings.push_back(floor);

    // (a) open: read, decrypt, parse, lock.
    // The session opened, until it can be used; the previous one is closed
    // and freed before, untimed.
    std::unique_ptr<store::WorkbookSession> early;
    // Each run's setup frees the previous session untimed; the first run has none to free.
    timings.push_back(measure("open (WorkbookSession::open)", runs,
                              [&] {
                                  auto opened = store::WorkbookSession::open(path, sessionOptions());
                                  if (!opened)
                                      fail("open failed");
                                  early = std::move(*opened);
                              },
                              [&] { early.reset(); }));
    early.reset();

    // What the login window waits for: the users, with the registers read
    // meanwhile (the threads are joined between runs, untimed).
    timings.push_back(measure("  open, the users at once (the login window's)", runs,
                              [&] {
                                  store::SessionOptions options = sessionOptions();
                                  // Only the Varie sheet is read before open returns.
                                  // finishReading after the loop must succeed for the last
                                  // session.
                                  options.readAtOnce = [](const QString& sheet) { return sheet == layout::kVarie; };
                                  auto opened = store::WorkbookSession::open(path, options);
                                  if (!opened)
                                      fail("open failed");
                                  early = std::move(*opened);
                              },
                              [&] { early.reset(); }));
    if (!early->finishReading())
        fail("the registers read meanwhile failed");
    early.reset();

    // (b) save on an open session, and the raw write and read in memory.
    auto reopened = store::WorkbookSession::open(path, sessionOptions());
    if (!reopened)
        fail("open failed");
    session = std::move(*reopened);
    // Repeated saves of an unchanged open session.
    timings.push_back(measure("save (WorkbookSession::save)", runs, [&] {
        if (!session->save())
            fail("save failed");
    }));
    const double savePeak = peakMiB();

    xls::WriteOptions writeOptions;
    writeOptions.password = layout::kWorkbookPassword;
    std::vector<std::uint8_t> written;
    // Kept in written, for the read-back step and for prepareSheets' fresh workbooks.
    timings.push_back(measure("  write to memory (xls::writeWorkbook)", runs, [&] {
        auto bytes = xls::writeWorkbook(session->workbook().data(), writeOptions);
        if (!bytes)
            fail("writeWorkbook failed");
        written = std::move(*bytes);
    }));
    // The plain and the encrypted stream are timed apart, so the encryption's share can be read
    // from the difference.
    timings.push_back(measure("    plain BIFF stream (no password)", runs, [&] {
        xls::WriteOptions plain;
        if (!xls::writeWorkbookStream(session->workbook().data(), plain))
            fail("writeWorkbookStream failed");
    }));
    timings.push_back(measure("    encrypted BIFF stream", runs, [&] {
        if (!xls::writeWorkbookStream(session->workbook().data(), writeOptions))
            fail("writeWorkbookStream failed");
    }));

    xls::ReadOptions readOptions;
    readOptions.password = layout::kWorkbookPassword;
    timings.push_back(measure("  read from memory (xls::readWorkbook)", runs, [&] {
        auto read = xls::readWorkbook(written, readOptions);
        if (!read)
            fail("readWorkbook failed");
    }));

    // (e) the floor: file bytes, container, one RC4 pass.
    std::vector<std::uint8_t> fileBytes;
    timings.push_back(measure("  read file bytes (xls::readFileBytes)", runs, [&] {
        auto bytes = xls::readFileBytes(path);
        if (!bytes)
            fail("readFileBytes failed");
        fileBytes = std::move(*bytes);
    }));
    std::vector<std::uint8_t> encryptedStream;
    // The encrypted stream is kept for the FILEPASS lookup and for the decryption step.
    timings.push_back(measure("  compound file (xls::readCompoundFile)", runs, [&] {
        auto container = xls::readCompoundFile(fileBytes);
        if (!container)
            fail("readCompoundFile failed");
        encryptedStream = std::move(container->workbookStream);
    }));
    const auto filePass = filePassOffset(encryptedStream);
    if (!filePass)
        fail("no FILEPASS in the written stream");
    std::vector<std::uint8_t> stream;
    // Decryption works on the buffer in place, so the setup restores the encrypted copy before
    // each run, untimed.
    timings.push_back(measure("  decrypt stream (decryptWorkbookStream)", runs,
                              [&] {
                                  if (!xls::decryptWorkbookStream(stream, *filePass, {layout::kWorkbookPassword}))
                                      fail("decryptWorkbookStream failed");
                              },
                              [&] { stream = encryptedStream; }));

    // (c) sheet preparation, each run on a freshly read workbook.
    std::optional<store::Workbook> fresh;
    const QString dailyPdf = QDir(directory).filePath(QStringLiteral("registro-giornaliero.pdf"));
    std::size_t dailyRecords = 0;
    // Collects kBusyDay from both registers and writes the PDF. An empty returned string means
    // success.
    timings.push_back(measure("daily register of a busy day to PDF/A", runs, [&] {
        const printing::DailyRegister daily = printing::collectDailyRegister(session->workbook(), kBusyDay);
        dailyRecords = daily.entrata.size() + daily.uscita.size();
        if (!printing::writeDailyRegister(daily, dailyPdf).isEmpty())
            fail("the daily register was not written");
    }));
    // With at least 300 records, each register has 300 on the busy day, so 600 in all. The edits
    // and entries above use other days and rows a quarter in, so these stay.
    if (options.records >= kBusyDayRecords && dailyRecords != 2 * kBusyDayRecords)
        fail("the daily register lists " + std::to_string(dailyRecords) + " records");
    // Each run prepares a workbook freshly read from written, so no run sees an earlier run's
    // preparation. Reading is in the untimed setup.
    timings.push_back(measure("prepareSheets", runs,
                              [&] {
                                  const QStringList missing = layout::prepareSheets(*fresh);
                                  if (!missing.isEmpty())
                                      fail("prepareSheets misses sheets");
                              },
                              [&] {
                                  auto read = xls::readWorkbook(written, readOptions);
                                  if (!read)
                                      fail("readWorkbook failed");
                                  fresh.emplace(std::move(read->workbook));
                              }));
    fresh.reset();

    // (d) scan of a register through the Sheet handle.
    auto entrata = requireSheet(session->workbook(), layout::kEntrata);
    std::size_t scanned = 0;
    // scanned accumulates over both scans and is printed as the checksum.
    timings.push_back(measure("scan Entrata, text() of A..K", runs, [&] { scanned += scanRegister(entrata, options.records); }));
    timings.push_back(measure("scan Entrata, value() of A..K", runs, [&] { scanned += scanRegisterValues(entrata); }));

    // (e) the Entrata list as the printer window prints it, at 90 %, into a PDF.
    printing::applyListPageSetup(session->workbook(), printing::ListCode::Entrata, QDate(2026, 12, 8), 90);
    const QString printout = QDir(directory).filePath(QStringLiteral("Entrata.pdf"));
    int printedPages = 0;
    // At most three runs; the page count kept is the last run's.
    timings.push_back(measure("print the Entrata list to PDF", std::min(runs, 3), [&] {
        QPdfWriter pdf(printout);
        printedPages = printing::printSheet(pdf, entrata).pages;
    }));

    // Closed before the child processes open the same file.
    session->close();
    session.reset();

    // (f) the start's floor, then a user's session, each in a process of its
    // own, last, on the same archive.
    Timing startFloor{"floor of the start: a bare Qt window, a read and an RC4 pass", {}};
    // Up to three children in --bare-window mode, each allowed 60 s. The number on each child's
    // standard output is one sample.
    for (int i = 0; i < std::min(runs, 3); ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window"), directory});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            fail("the bare window did not run");
        startFloor.samples.push_back(child.readAllStandardOutput().trimmed().toDouble());
    }
    timings.push_back(startFloor);
    // Sessions one after another: the first of the day also makes the day's
    // backup before the login window shows.
    double sessionPeak = 0;
    std::vector<std::pair<std::string, std::pair<double, double>>> sessionStages;   // of the last session
    std::map<std::string, Timing> byName;
    std::vector<std::string> order;
    // Six children alternate a full session (even i) with a login-at-once (odd i). Only the three
    // full sessions make entries, 15 in all.
    for (int i = 0; i < 2 * kSessions; ++i) {
        const bool atOnce = i % 2 == 1;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    atOnce ? QStringList{QStringLiteral("--session"), QStringLiteral("--login-at-once"), directory}
                           : QStringList{QStringLiteral("--session"), directory});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            fail("the session did not run through");
        // Login-at-once children print no memory lines, so only a full session clears the stages.
        // The stages shown are those of the last full session.
        if (!atOnce)
            sessionStages.clear();
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // Four-field "memory" lines become stages. Other lines need exactly two fields: "peak"
            // keeps the largest across sessions, and each other name gathers its samples over all
            // sessions, in the order first seen. Entry lines share one name, so each full session
            // adds five samples.
            if (fields.size() == 4 && fields[0] == "memory") {
                sessionStages.emplace_back(fields[1].toStdString(), std::pair(fields[2].toDouble(), fields[3].toDouble()));
                continue;
            }
            if (fields.size() != 2)
                continue;
            const std::string name = fields[0].toStdString();
            if (name == "peak") {
                sessionPeak = std::max(sessionPeak, fields[1].toDouble());
                continue;
            }
            if (!byName.count(name))
                order.push_back(name);
            byName[name].name = name + " (session)";
            byName[name].samples.push_back(fields[1].toDouble());
        }
    }
    for (const std::string& name : order)
        timings.push_back(byName[name]);

    std::printf("Quadrilo store benchmark\n");
    printRow("records per register", std::to_string(options.records));
    printRow("contacts", std::to_string(options.contacts));
    printRow("runs per step", std::to_string(runs));
    printRow("file size", std::to_string(fileSize) + " bytes (" + format("%.2f", double(fileSize) / 1048576.0) + " MiB)");
    printRow("Workbook stream", std::to_string(encryptedStream.size()) + " bytes");
    printRow("build: fill the archive", format("%.1f ms", build.fillMs));
    printRow("build: saveWorkbookFile", format("%.1f ms", build.writeMs));
    // Each step's median is divided by the in-process floor's median for the "x floor" column.
    const double floorMs = floor.median();
    std::printf("\n  %-52s %10s %10s %10s %8s\n", "step", "median ms", "min ms", "max ms", "x floor");
    for (const auto& t : timings)
        std::printf("  %-52s %10.1f %10.1f %10.1f %8.2f\n", t.name.c_str(), t.median(), t.minimum(), t.maximum(), t.median() / floorMs);
    // Printed only when both the typed login and the floor after the pause came from the sessions;
    // the ratio is of their medians.
    if (byName.count(kLoginTyped) && byName.count(kFloorAfterPause))
        std::printf("  %-52s %43.2f\n", "login (session), x the floor after the same pause",
                    byName[kLoginTyped].median() / byName[kFloorAfterPause].median());
    std::printf("\n  %-44s %10s\n", "memory", "MiB");
    std::printf("  %-44s %10.1f\n", "peak RSS after build (build process)", buildPeak);
    std::printf("  %-44s %10.1f\n", "peak RSS before open", startPeak);
    std::printf("  %-44s %10.1f\n", "peak RSS after open", openPeak);
    std::printf("  %-44s %10.1f\n", "current RSS after open", openCurrent);
    std::printf("  %-44s %10.1f\n", "peak RSS after the saves", savePeak);
    std::printf("  %-44s %10.1f\n", "peak RSS with Entrata in the list", windowPeak);
    std::printf("  %-44s %10.1f\n", "peak RSS after the insertions", insertPeak);
    // Taken with the raw buffers of the read and write steps still held.
    std::printf("  %-44s %10.1f\n", "peak RSS at the end (raw buffers held)", peakMiB());
    std::printf("  %-44s %10.1f\n", "peak RSS of a user's session (own process)", sessionPeak);
    std::printf("\n  %-44s %10s %10s\n", "the last session, after", "peak MiB", "now MiB");
    for (const auto& [name, figures] : sessionStages)
        std::printf("  %-44s %10.1f %10.1f\n", name.c_str(), figures.first, figures.second);
    std::printf("  (checksum %zu; %d pages printed, %lld bytes)\n", scanned, printedPages,
                static_cast<long long>(QFileInfo(printout).size()));
    return 0;
}
