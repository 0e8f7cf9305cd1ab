/*
 * Implements the quadrilo-archivio command line. run parses the arguments once into Arguments and
 * dispatches on the first positional word to one command function. Each command checks its own
 * argument shape against kUsage and returns 0 when done, 1 when the work failed and, as a rule, 2
 * for a wrong command line or refused input. Commands work either on a folder's workbook, held for
 * writing through holdArchive and saved at the end, or on a shared PostgreSQL archive when
 * isDatabaseAddress recognises the path. Read-only commands go through recordsOf, which yields an
 * Archive over either store. Results are printed on out and problems on err, all in Italian.
 */
#include "archivio/ArchiveTool.h"

#include "archive/AddressBook.h"
#include "archive/AttachmentStore.h"
#include "archive/DatabaseArchive.h"
#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "archive/WorkbookTransfer.h"
#include "archive/YearClosing.h"
#include "mail/Message.h"
#include "printing/DailyRegister.h"
#include "register/MailIntake.h"
#include "register/Protocols.h"
#include "register/SharedRegisterStore.h"
#include "store/ArchiveFolder.h"
#include "store/Backups.h"
#include "store/CellListing.h"
#include "store/ErrorText.h"
#include "store/Layout.h"
#include "store/Session.h"
#include "store/TypedInput.h"
#include "xls/CompoundFile.h"
#include "xls/Reader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>

namespace quadrilo::archivio {
namespace {

// Printed to out on --help and to err after an argument mistake. The shapes listed here are the
// ones the command functions check.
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

// The archive keeps the passwords' hashes only: an exported workbook gets one.
const QString kExportPasswordWhat = QStringLiteral("degli utenti nel file esportato");

// Writes the UTF-8 bytes as they are, with no line end added and no flush, so callers append their
// own newline.
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// The parsed command line. Options with a value are optionals so that a command can tell an absent
// option from an empty one. error or declined stop run before any command runs.
struct Arguments {
    // Every word that is not an option or an option's value, the command name first.
    QStringList positional;
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> usersAreaPassword;   // Varie W2
    std::optional<QString> excelPassword;       // Varie V2
    std::optional<QString> registerName;        // --registro
    std::optional<QString> request;             // --richiesta of protocolla on a shared archive
    // Indexed by archive::Field; --mittente and --destinatario both fill the Correspondent slot.
    std::array<std::optional<QString>, archive::kFieldCount> fields;   // --data, --oggetto… of protocolla
    QString correspondentOption;                // --mittente or --destinatario, whichever was given
    // Set at the first problem, after which parse returns at once, so at most one is reported.
    QString error;
    bool declined = false;   // a password asked on the terminal was not given (the user was told)
};

// One line of in, without its line end; nullopt at its end.
std::optional<QString> readLine(std::FILE* in)
{
    QByteArray line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.append(static_cast<char>(c));
    // An unterminated last line still counts, so only end of file with nothing read gives nullopt;
    // an empty line before the end reads as an empty string.
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    // A trailing carriage return is dropped, so a line ending in CR LF reads the same as one
    // ending in LF.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// isatty returns 1 only for a terminal, so a pipe or a redirected file sends passwords down the
// plain line-reading path instead of the prompts.
bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

// A line typed on the terminal in without echo, after prompt on err.
std::optional<QString> readHidden(std::FILE* in, std::FILE* err, const QString& prompt)
{
    print(err, prompt);
    std::fflush(err);
    termios saved {};
    // When in is not a terminal, tcgetattr fails and the line is read with the settings left as
    // they are.
    const bool hidden = ::tcgetattr(::fileno(in), &saved) == 0;
    if (hidden) {
        termios quiet = saved;
        // Only echo is turned off; line input stays canonical, so readLine still receives a whole
        // typed line.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(::fileno(in), TCSANOW, &quiet);
    }
    const std::optional<QString> line = readLine(in);
    // The saved settings are put back before returning, also when the read hit end of file.
    if (hidden)
        ::tcsetattr(::fileno(in), TCSANOW, &saved);
    // The newline the user typed was not echoed, so one is printed to keep the next output on its
    // own line.
    print(err, QStringLiteral("\n"));
    return line;
}

// A new password for what, typed twice on the terminal; nullopt (and a
// message on err) when it cannot be asked or the two differ.
std::optional<QString> askNewPassword(std::FILE* in, std::FILE* err, const QString& what, const QString& option = QStringLiteral("--password"))
{
    // Without a terminal nothing can be typed unseen, so the message names the option that would
    // carry the password instead.
    if (!isTerminal(in)) {
        print(err, QStringLiteral("Manca la password %1: indicarla con %2 (\"-\" per leggerla dallo standard input).\n").arg(what, option));
        return std::nullopt;
    }
    const auto first = readHidden(in, err, QStringLiteral("Nuova password %1: ").arg(what));
    // The second prompt is skipped when the first read gave nothing; either missing read then ends
    // in the same message as two different passwords.
    const auto second = first ? readHidden(in, err, QStringLiteral("Ripetere la password: ")) : std::nullopt;
    if (!first || !second || *first != *second) {
        print(err, QStringLiteral("Le due password non coincidono: nulla è stato fatto.\n"));
        return std::nullopt;
    }
    return first;
}

// The protocol field an option of protocolla gives.
std::optional<archive::Field> fieldOption(const QString& option)
{
    using archive::Field;
    // Both --mittente and --destinatario map to Correspondent; parse records which one was used so
    // that only one is accepted, and commandRegister checks it against the register.
    static const std::pair<const char*, Field> options[] = {
        {"--data", Field::Date},
        {"--tipo-corrispondenza", Field::CorrespondenceType},
        {"--tipo-documento", Field::DocumentType},
        {"--data-documento", Field::DocumentDate},
        {"--mittente", Field::Correspondent},
        {"--destinatario", Field::Correspondent},
        {"--oggetto", Field::Subject},
        {"--nota", Field::Note},
        {"--allegati", Field::Attachments},
        {"--settore", Field::Sector},
        {"--assegnato", Field::Assignee},
    };
    for (const auto& [name, field] : options)
        if (option == QLatin1String(name))
            return field;
    return std::nullopt;
}

Arguments parse(const QStringList& args, std::FILE* in, std::FILE* err)
{
    Arguments parsed;
    // Options held as member pointers, so the one loop below stores any of them into its own
    // member of Arguments.
    const std::pair<const char*, std::optional<QString> Arguments::*> options[] = {
        {"--utente", &Arguments::user},
        {"--password", &Arguments::password},
        {"--password-utenti", &Arguments::usersAreaPassword},
        {"--password-excel", &Arguments::excelPassword},
        {"--registro", &Arguments::registerName},
        {"--richiesta", &Arguments::request},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A name matches only exactly; a form such as --utente=NAME is not matched here and ends
        // at the unknown-option error below.
        const auto option = std::find_if(std::begin(options), std::end(options),
                                          [&](const auto& o) { return a == QLatin1String(o.first); });
        if (option != std::end(options)) {
            // An option as the last word has no value, and the whole line is refused.
            if (i + 1 >= args.size()) {
                parsed.error = QStringLiteral("manca il valore di ") + a;
                return parsed;
            }
            QString value = args[++i];
            // A password kept out of the command line, which every user of the
            // computer sees; on a terminal a new one is typed twice, unseen.
            if (value == QLatin1String("-") && a != QLatin1String("--utente") && a != QLatin1String("--registro")
                && a != QLatin1String("--richiesta")) {
                // Commands that set a password rather than open a file with one; on a terminal
                // their new value is typed twice.
                const bool setting = args.value(0) == QLatin1String("nuovo") || args.value(0) == QLatin1String("utente")
                    || args.value(0) == QLatin1String("crea-database") || args.value(0) == QLatin1String("esporta");
                // Only the wording of prompts and messages depends on the option and command. For
                // example, --password - on esporta asks for the users' password in the exported
                // file.
                const QString what = a == QLatin1String("--password-utenti")  ? QStringLiteral("dell'area utenti")
                    : a == QLatin1String("--password-excel")                  ? QStringLiteral("di Excel")
                    : args.value(0) == QLatin1String("esporta")               ? kExportPasswordWhat
                    : setting                                                 ? QStringLiteral("dell'utente")
                                                                              : QStringLiteral("del file");
                std::optional<QString> line;
                // Off a terminal one line is read with no prompt and no repeat. With two "-"
                // options, each reads the next line in the order the options appear.
                if (!isTerminal(in))
                    line = readLine(in);
                else if (setting)
                    line = askNewPassword(in, err, what);
                else
                    line = readHidden(in, err, QStringLiteral("Password %1: ").arg(what));
                // On a terminal a missing value means the user was already told why, so run exits
                // with 2 without printing the usage.
                if (!line && isTerminal(in)) {
                    parsed.declined = true;
                    return parsed;
                }
                // Off a terminal an exhausted input becomes an error, which run prints together
                // with the usage.
                if (!line) {
                    parsed.error = QStringLiteral("nessuna password %1 dallo standard input").arg(what);
                    return parsed;
                }
                value = *line;
            }
            // A repeated option keeps the last value given.
            parsed.*(option->second) = value;
        } else if (const auto field = fieldOption(a); field && i + 1 < args.size()) {
            if (*field == archive::Field::Correspondent) {
                // Giving the same one of the two twice is accepted and keeps the last value; only
                // mixing them is refused.
                if (!parsed.correspondentOption.isEmpty() && parsed.correspondentOption != a) {
                    parsed.error = QStringLiteral("si indica il mittente (--mittente, in entrata) o il destinatario (--destinatario, in "
                                                  "uscita), non entrambi");
                    return parsed;
                }
                parsed.correspondentOption = a;
            }
            // Field values are never read from standard input, so "-" here is stored as it is.
            parsed.fields[static_cast<std::size_t>(*field)] = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            parsed.error = QStringLiteral("opzione sconosciuta: ") + a;
            return parsed;
        } else {
            parsed.positional << a;
        }
    }
    return parsed;
}

// Reads with the given password, then with the program's one.
xls::Result<xls::ReadResult> readWithPasswords(const QString& path, const std::optional<QString>& password)
{
    // Without --password only the program's own password is tried.
    xls::ReadOptions options;
    options.password = password.value_or(store::layout::kWorkbookPassword);
    auto result = xls::readWorkbookFile(path, options);
    // The retry happens only for a wrong-password failure and only when the given password differs
    // from the program's, so the same password is never tried twice.
    if (!result && result.error().code == xls::ErrorCode::WrongPassword && password
        && *password != store::layout::kWorkbookPassword) {
        options.password = store::layout::kWorkbookPassword;
        auto second = xls::readWorkbookFile(path, options);
        if (second)
            return second;
    }
    // When the retry fails too, the error reported is the first one, about the password that was
    // given.
    return result;
}

// The workbook at path as a command reads it; nullopt once the reason was printed on err.
std::optional<store::Workbook> readWorkbookOf(const QString& path, const Arguments& a, std::FILE* err)
{
    auto read = readWithPasswords(path, a.password);
    if (!read) {
        print(err, store::readErrorText(read.error(), path) + QLatin1Char('\n'));
        return std::nullopt;
    }
    return store::Workbook(std::move(read->workbook));
}

int commandNew(const Arguments& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    // --password without --utente is refused, because the preset admin/admin user would be used
    // and the password ignored.
    if (a.positional.size() != 2 || (a.password && !a.user)) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    const bool preset = !a.user;   // the first user of a demo: admin/admin, said aloud
    const QString login = a.user.value_or(QStringLiteral("admin"));
    std::optional<QString> password = preset ? QStringLiteral("admin") : a.password;
    // The assignment sits inside the condition: the prompt runs only when no password was given,
    // and a nullopt from it ends the command with 2.
    if (!password && !(password = askNewPassword(in, err, QStringLiteral("dell'utente %1").arg(login))))
        return 2;
    // An empty --utente or an empty password taken from standard input is refused before anything
    // is created.
    if (login.isEmpty() || password->isEmpty()) {
        print(err, QStringLiteral("Nome utente e password non possono essere vuoti.\n"));
        return 2;
    }
    // An access password not given is passed as an empty string; for the preset user the closing
    // message then calls it admin.
    const store::AccessPasswords access{a.usersAreaPassword.value_or(QString()), a.excelPassword.value_or(QString())};
    auto path = store::createArchiveFolder(a.positional[1], login, *password, access);
    if (!path) {
        print(err, store::sessionErrorText(path.error()) + QLatin1Char('\n'));
        return 1;
    }
    print(out, QStringLiteral("Creato %1 (utente %2).\n").arg(QDir::toNativeSeparators(*path), login));
    // Printed only for the preset user, so a quick setup is told to change all three passwords
    // before real use.
    if (preset)
        print(out, QStringLiteral("L'utente admin entra con la password admin; la password dell'area utenti è %1, quella di Excel è %2.\n"
                                  "Cambiarle dal programma (Utenti/Password) prima di registrarvi dei protocolli.\n")
                       .arg(access.usersArea.isEmpty() ? QStringLiteral("admin") : QStringLiteral("quella indicata"),
                            access.excel.isEmpty() ? QStringLiteral("admin") : QStringLiteral("quella indicata")));
    return 0;
}

// The archive of folder held for writing, as the program holds it; nullptr
// (told on err) when it cannot be, above all while the program has it.
std::unique_ptr<store::WorkbookSession> holdArchive(const QString& folder, std::FILE* err)
{
    // The session always opens with the program's own workbook password, on the layout's file name
    // inside the folder made absolute.
    store::SessionOptions options;
    options.password = store::layout::kWorkbookPassword;
    auto opened = store::WorkbookSession::open(QDir(folder).absoluteFilePath(store::layout::kWorkbookFileName), options);
    if (!opened) {
        print(err, store::sessionErrorText(opened.error()) + QLatin1Char('\n'));
        // InUse gets an extra hint, since another program holding the workbook is the case the
        // user can act on.
        if (opened.error().kind == store::SessionError::Kind::InUse)
            print(err, QStringLiteral("Occorre prima chiudere il programma che lo tiene aperto.\n"));
        return nullptr;
    }
    return std::move(*opened);
}

// For an office that locked itself out: the user gets the password (added
// when no row has that login name); the access passwords change only when given.
int commandUser(const Arguments& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    // Unlike nuovo, a user name is required here; the password can still come from the terminal.
    if (a.positional.size() != 2 || !a.user) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    std::optional<QString> password = a.password;
    if (!password && !(password = askNewPassword(in, err, QStringLiteral("dell'utente %1").arg(*a.user))))
        return 2;
    // Access passwords that are given must not be empty; absent ones are not checked.
    if (a.user->isEmpty() || password->isEmpty() || (a.usersAreaPassword && a.usersAreaPassword->isEmpty())
        || (a.excelPassword && a.excelPassword->isEmpty())) {
        print(err, QStringLiteral("Nome utente e password non possono essere vuoti.\n"));
        return 2;
    }
    QString changed;
    // The success message's suffix, built before either store is touched so that both paths print
    // the same text.
    if (a.usersAreaPassword && a.excelPassword)
        changed = QStringLiteral("; impostate la password dell'area utenti e quella di Excel");
    else if (a.usersAreaPassword)
        changed = QStringLiteral("; impostata la password dell'area utenti");
    else if (a.excelPassword)
        changed = QStringLiteral("; impostata la password di Excel");
    // A shared archive address takes the database path; anything else is taken as a folder.
    if (isDatabaseAddress(a.positional[1])) {
        QString problem;
        auto database = archive::Database::connect(a.positional[1], problem);
        if (!database || !archive::DatabaseArchive::openArchive(*database, problem)) {
            print(err, problem + QLatin1Char('\n'));
            return 1;
        }
        archive::DatabaseArchive shared(*database);
        const auto added = shared.setUserPassword(*a.user, *password, problem);
        // added is tested as present and then read as true for a new user and false for a changed
        // password. The access passwords are set only after it, and the chain stops at the first
        // failure.
        const bool set = added && (!a.usersAreaPassword || shared.setAccessPassword(archive::kUsersAreaSetting, *a.usersAreaPassword))
            && (!a.excelPassword || shared.setAccessPassword(archive::kExcelPasswordSetting, *a.excelPassword));
        if (!set) {
            // When the user step failed, its problem text is shown; when an access password
            // failed, the database's last error is shown.
            print(err, (added ? database->lastError() : problem) + QLatin1Char('\n'));
            return 1;
        }
        print(out, (*added ? QStringLiteral("Aggiunto l'utente %1") : QStringLiteral("Nuova password per l'utente %1")).arg(*a.user) + changed
                       + QStringLiteral(".\n"));
        return 0;
    }
    const auto held = holdArchive(a.positional[1], err);
    if (!held)
        return 1;
    store::WorkbookSession& session = *held;
    // On a workbook the users live in the Varie sheet; a nullopt result means no row there was
    // free.
    const auto added = store::layout::setUserPassword(session.workbook(), *a.user, *password);
    if (!added) {
        print(err, QStringLiteral("L'elenco degli utenti è pieno: il foglio Varie non ha più righe libere.\n"));
        return 1;
    }
    // Called only when at least one access password was given; the other one goes in as an empty
    // string.
    if (a.usersAreaPassword || a.excelPassword)
        store::setAccessPasswords(session.workbook(), {a.usersAreaPassword.value_or(QString()), a.excelPassword.value_or(QString())});
    // All changes of this command reach the file in this one save.
    auto saved = session.save();
    if (!saved) {
        print(err, store::sessionErrorText(saved.error()) + QLatin1Char('\n'));
        return 1;
    }
    print(out, (*added ? QStringLiteral("Aggiunto l'utente %1") : QStringLiteral("Nuova password per l'utente %1")).arg(*a.user) + changed
                   + QStringLiteral(".\n"));
    // A non-empty keptOriginal names a file the save kept; the user is told where it is, together
    // with what the session dropped.
    if (!saved->keptOriginal.isEmpty())
        print(out, store::keptOriginalText(session.droppedContent(), saved->keptOriginal) + QLatin1Char('\n'));
    return 0;
}

int commandShow(const Arguments& a, std::FILE* out, std::FILE* err)
{
    // Options that only change an archive are refused here rather than ignored, so a mistyped
    // command is caught.
    if (a.positional.size() != 2 || a.user || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    const auto workbook = readWorkbookOf(a.positional[1], a, err);
    if (!workbook)
        return 1;
    // Only lists the cells of the workbook as read; nothing is written.
    print(out, store::cellListing(workbook->data()));
    return 0;
}

int commandCopy(const Arguments& a, std::FILE* out, std::FILE* err)
{
    if (a.positional.size() != 3 || a.user || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    const QString& from = a.positional[1];
    const QString& to = a.positional[2];
    // What is written over must be a workbook that nobody holds.
    if (QFileInfo(to).isDir()) {
        print(err, QStringLiteral("%1 è una cartella: occorre indicare il file da scrivere.\n").arg(QDir::toNativeSeparators(to)));
        return 1;
    }
    // An existing target is overwritten only if it parses as a compound file, so a document of
    // another kind given by mistake is left alone.
    if (QFileInfo::exists(to)) {
        auto bytes = xls::readFileBytes(to);
        if (!bytes || !xls::readCompoundFile(*bytes)) {
            print(err, QStringLiteral("Il file %1 non è una cartella di lavoro di Excel: non viene sovrascritto.\n")
                           .arg(QDir::toNativeSeparators(to)));
            return 1;
        }
    }
    // The lock on the target is taken before the source is read and before the save.
    store::FileLock lock;
    switch (lock.acquire(to)) {
    case store::FileLock::Outcome::Acquired: break;
    case store::FileLock::Outcome::InUse:
        print(err, QStringLiteral("Il file %1 è aperto da un altro programma: non viene sovrascritto.\n").arg(QDir::toNativeSeparators(to)));
        return 1;
    case store::FileLock::Outcome::Failed:
        print(err, QStringLiteral("Impossibile riservare il file %1: %2.\n")
                       .arg(QDir::toNativeSeparators(to), store::systemErrorText(lock.systemError())));
        return 1;
    }
    auto read = readWithPasswords(from, a.password);
    if (!read) {
        print(err, store::readErrorText(read.error(), from) + QLatin1Char('\n'));
        return 1;
    }
    store::SessionOptions options;
    // The copy is written with the password given, or with the program's own when none was given,
    // whichever password the source actually opened with.
    options.password = a.password.value_or(store::layout::kWorkbookPassword);
    auto saved = store::saveWorkbookFile(read->workbook, to, options);
    if (!saved) {
        print(err, store::sessionErrorText(saved.error()) + QLatin1Char('\n'));
        return 1;
    }
    // Content the copy could not carry is named on out; the copy still counts as done.
    if (read->workbook.dropped != xls::DroppedContent::None)
        print(out, QStringLiteral("Non copiati: %1.\n").arg(store::droppedContentText(read->workbook.dropped)));
    return 0;
}

// Puts a backup back: the copy must open, nobody may hold the workbook, and
// the workbook as it was goes into Backup first.
int commandRestore(const Arguments& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    // Any option is refused; only the folder and the backup copy are given.
    if (a.positional.size() != 3 || a.user || a.password || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    const QString folder = QDir(a.positional[1]).absolutePath();
    // A copy made before copies had checksums: restored only when the user says so.
    const auto confirm = [&] {
        print(err, QStringLiteral("La copia %1 non ha la sua impronta SHA-256 (%2): non si può verificare che sia intatta.\n"
                                  "Ripristinarla comunque? [s/N] ")
                       .arg(QDir::toNativeSeparators(a.positional[2]), QDir::toNativeSeparators(store::checksumPath(a.positional[2]))));
        std::fflush(err);
        // Only s, si or sì count as yes, in any case and with spaces trimmed; an empty line or end
        // of input answers no.
        const QString answer = readLine(in).value_or(QString()).trimmed().toLower();
        return answer == QLatin1String("s") || answer == QLatin1String("si") || answer == QStringLiteral("sì");
    };
    // confirm is handed over so that the question can be asked from inside restoreBackup. The
    // result is a path that is printed only when not empty.
    auto restored = store::restoreBackup(folder, a.positional[2], QDateTime::currentDateTime(), confirm);
    if (!restored) {
        print(err, store::sessionErrorText(restored.error()) + QLatin1Char('\n'));
        if (restored.error().kind == store::SessionError::Kind::InUse)
            print(err, QStringLiteral("Occorre prima chiudere il programma che lo tiene aperto.\n"));
        return 1;
    }
    print(out, QStringLiteral("Ripristinato %1 da %2.\n")
                   .arg(QDir::toNativeSeparators(QDir(folder).filePath(store::layout::kWorkbookFileName)),
                        QDir::toNativeSeparators(a.positional[2])));
    if (!restored->isEmpty())
        print(out, QStringLiteral("Il file sostituito è conservato in %1.\n").arg(QDir::toNativeSeparators(*restored)));
    return 0;
}

// The records of a workbook file, or of a shared archive at a URI.
struct RecordsOf {
    // Owns whichever store was opened. archive is declared last so that it is destroyed first,
    // before the workbook or database it was built over.
    std::unique_ptr<store::Workbook> workbook;
    std::unique_ptr<archive::Database> database;
    std::unique_ptr<archive::Archive> archive;
};

// nullopt once the reason was printed on err.
std::optional<RecordsOf> recordsOf(const QString& where, const Arguments& a, std::FILE* err)
{
    RecordsOf records;
    if (isDatabaseAddress(where)) {
        QString problem;
        auto database = archive::Database::connect(where, problem);
        if (!database || !archive::DatabaseArchive::openArchive(*database, problem)) {
            print(err, problem + QLatin1Char('\n'));
            return std::nullopt;
        }
        // Moved to the heap before the archive is built over it, so moving RecordsOf out of this
        // function does not move the object the archive was given.
        records.database = std::make_unique<archive::Database>(std::move(*database));
        records.archive = std::make_unique<archive::DatabaseArchive>(*records.database);
        return records;
    }
    auto workbook = readWorkbookOf(where, a, err);
    if (!workbook)
        return std::nullopt;
    records.workbook = std::make_unique<store::Workbook>(std::move(*workbook));
    records.archive = std::make_unique<archive::WorkbookArchive>(*records.workbook);
    return records;
}

// The daily register of a day as a PDF/A file, with its fingerprint beside it.
int commandDaily(const Arguments& a, std::FILE* out, std::FILE* err)
{
    if (a.positional.size() != 4 || a.user || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    const QString& path = a.positional[1];
    // Only the ISO form YYYY-MM-DD is accepted; the Italian form with slashes is refused with 2.
    const QDate day = QDate::fromString(a.positional[2], Qt::ISODate);
    if (!day.isValid()) {
        print(err, QStringLiteral("Il giorno %1 non è una data nella forma AAAA-MM-GG.\n").arg(a.positional[2]));
        return 2;
    }
    auto records = recordsOf(path, a, err);
    if (!records)
        return 1;
    printing::DailyRegister daily;
    // A shared archive collects the day itself and can fail with a reason; the workbook collection
    // below has no failure result.
    if (records->database) {
        QString error;
        auto shared = printing::collectDailyRegister(static_cast<const archive::DatabaseArchive&>(*records->archive), day, error);
        if (!shared) {
            print(err, QStringLiteral("Il registro giornaliero non è stato scritto: %1\n").arg(error));
            return 1;
        }
        daily = std::move(*shared);
    } else {
        // A day of a closed year is in its own file beside the register.
        std::optional<store::Workbook> closed;
        // NotClosed leaves closed empty, so only the open register is read; only an unreadable
        // closed-year file stops the command.
        if (archive::readClosedYear(path, day.year(), closed) == archive::ClosedYearRead::Unreadable) {
            print(err, QStringLiteral("Il registro giornaliero non è stato scritto: l'anno %1 è chiuso e il suo file %2 non si può leggere.\n")
                           .arg(day.year())
                           .arg(QDir::toNativeSeparators(archive::closedYearFile(path, day.year()))));
            return 1;
        }
        daily = printing::collectDailyRegister(*records->workbook, day, closed ? &*closed : nullptr);
    }
    // The PDF is written only after the day is fully collected; an empty problem string means it
    // was written.
    if (const QString problem = printing::writeDailyRegister(daily, a.positional[3]); !problem.isEmpty()) {
        print(err, QStringLiteral("Il registro giornaliero non è stato scritto: %1.\n").arg(problem));
        return 1;
    }
    // The counts are the day's records collected for each register, closed-year file included.
    print(out, QStringLiteral("Registro giornaliero del %1: %2 in entrata, %3 in uscita.\nImpronta SHA-256: %4\n")
                   .arg(day.toString(QStringLiteral("dd/MM/yyyy")))
                   .arg(daily.entrata.size())
                   .arg(daily.uscita.size())
                   .arg(daily.fingerprint));
    return 0;
}

// The records against their history: 0 when they agree, 1 naming each
// difference, 2 when the file cannot be read (or the command is wrong), so
// that a script tells a changed archive from a missing one.
int commandVerify(const Arguments& a, std::FILE* out, std::FILE* err)
{
    if (a.positional.size() != 2 || a.user || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    auto records = recordsOf(a.positional[1], a, err);
    // An archive that cannot be read gives 2, set apart from the 1 that differences give.
    if (!records)
        return 2;
    archive::Archive& store = *records->archive;
    const archive::LegalRegister legal(store);
    const auto differences = legal.verify();
    // One line a difference, also when a changed value holds line ends.
    for (const archive::Difference& difference : differences)
        print(out, QString(difference.text).replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"))
                       + QLatin1Char('\n'));
    if (!differences.empty())
        return 1;
    // With no differences, the history's entry count and the chain head are printed, and "nessuna"
    // when the chain head is empty.
    print(out, QStringLiteral("I protocolli concordano con il loro storico (%1 voci; ultima impronta %2).\n")
                   .arg(store.history().size())
                   .arg(legal.chainHead().isEmpty() ? QStringLiteral("nessuna") : legal.chainHead()));
    return 0;
}

// A text as one field of a tab-separated line: backslash, tab and line ends escaped.
QString tabField(QString text)
{
    // Backslash is escaped first; done last, it would double the backslash of every \t, \n or \r
    // just added.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// The history, or that of one record, one entry a tab-separated line under the sheet's headers.
int commandHistory(const Arguments& a, std::FILE* out, std::FILE* err)
{
    // Two shapes: the whole history, or REGISTRO NUMERO for the history of one record.
    if ((a.positional.size() != 2 && a.positional.size() != 4) || a.user || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    std::optional<archive::RegisterKind> kind;
    // The register name is checked before any store is opened, so a typo costs no read.
    if (a.positional.size() == 4) {
        kind = archive::registerFromName(a.positional[2]);
        if (!kind) {
            print(err, QStringLiteral("Il registro %1 non esiste: scrivere Entrata o Uscita.\n").arg(a.positional[2]));
            return 2;
        }
    }
    auto records = recordsOf(a.positional[1], a, err);
    if (!records)
        return 1;
    archive::Archive& store = *records->archive;
    // For one record, historyOf gets the number as typed on the command line.
    const auto entries = kind ? archive::LegalRegister(store).historyOf(*kind, a.positional[3]) : store.history();
    QStringList headers = store::layout::historyHeaders();
    print(out, headers.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    for (const archive::HistoryEntry& entry : entries) {
        QStringList fields;
        for (const QString& text : archive::entryTexts(entry))
            fields.append(tabField(text));
        // The fingerprint goes last, after the texts entryTexts gives under the headers.
        fields.append(entry.fingerprint);
        print(out, fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    }
    // Said apart from the lines, which a script reads.
    if (kind && entries.empty())
        print(err, QStringLiteral("Lo storico non ha voci del protocollo %1 in %2.\n").arg(a.positional[3], archive::registerName(*kind)));
    // No entries for one record still exits 0; only the note on err tells it apart from a record
    // with history.
    return 0;
}

// The saved messages registered on a shared archive, one after the other,
// each committed with its files: the same outcome and lines as on a folder.
// A message's Message-ID names its registration, so that a run repeated
// after a lost answer registers nothing twice.
int mailIntoSharedArchive(const QString& address, const std::vector<protocol::PendingMail>& messages, archive::RegisterKind kind,
                          const QString& user, std::FILE* out, std::FILE* err)
{
    QString problem;
    auto database = archive::Database::connect(address, problem);
    if (!database || !archive::DatabaseArchive::openArchive(*database, problem)) {
        print(err, problem + QStringLiteral("\nNessun messaggio è stato protocollato.\n"));
        return 1;
    }
    // records is used to find a receipt's record and already registered messages; registers writes
    // new records and keeps their files.
    const archive::DatabaseArchive records(*database);
    protocol::SharedRegisterStore registers(*database);
    const auto attachments = archive::sharedAttachments(*database);
    const auto contacts = archive::sharedAddressBook(*database);
    // One timestamp for the whole run, shared by every record and kept file of it.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList failures;
    // Keeps a message's files with its record and prints one tab-separated line. A failure here
    // leaves the record registered, so it is listed as a failure but does not stop the loop.
    const auto keep = [&](const protocol::PendingMail& pending, const archive::RecordId& id, const QString& number, const QString& what) {
        const QString where = QStringLiteral("%1 %2").arg(store::layout::registerSheetName(id.kind), number);
        if (const QString kept = protocol::keepMessageFilesIn(registers, *attachments, pending, id, what, user, now); !kept.isEmpty())
            failures << QStringLiteral("%1: protocollato come %2, ma il messaggio non è stato conservato nell'archivio condiviso: %3")
                            .arg(pending.fileName, where, kept);
        else if (what.isEmpty())
            print(out, QStringLiteral("%1\t%2\t%3\n").arg(where, pending.fileName, pending.message.subject));
        else
            print(out, QStringLiteral("%1\t%2\tricevuta allegata\n").arg(where, pending.fileName));
    };
    for (const protocol::PendingMail& pending : messages) {
        // A certified-mail receipt is not a new protocol: it is attached to the Uscita record that
        // receiptRecord finds.
        if (pending.message.pec == mail::PecKind::Receipt) {
            const auto id = protocol::receiptRecord(records, pending.message, std::nullopt);
            const auto record = id ? records.protocol(*id) : std::nullopt;
            if (!record)
                failures << QStringLiteral("%1: ricevuta di posta certificata (%2) di un protocollo in Uscita che non si trova "
                                           "(oggetto \"%3\"): non allegata.")
                                .arg(pending.fileName, pending.message.receiptType, pending.message.subject);
            else
                keep(pending, *id, record->number(), QStringLiteral("ricevuta %1 ").arg(pending.message.receiptType));
            continue;
        }
        // A message found already registered is printed as done, not counted as a failure, so a
        // repeated run can still end with 0.
        if (const auto already = protocol::registeredAs(records, pending.message)) {
            print(out, QStringLiteral("%1\tgià protocollato come %2\n").arg(pending.fileName, *already));
            continue;
        }
        // Numbered as a form shows it; the server gives the number.
        const protocol::ProtocolRecord record = protocol::mailRecord(protocol::mailFields(pending.message, kind, *contacts), now.date(),
                                                                     QString::number(registers.nextNumber(kind, now.date())));
        // A message without Message-ID gets an empty request, so nothing names its registration.
        const QString request = pending.message.messageId.isEmpty() ? QString() : QStringLiteral("posta ") + pending.message.messageId;
        const auto registered = registers.registerRecord(kind, record, now.date(), user, now, request);
        // A record problem's text is preferred over the server's error when both are set.
        if (registered.problem != protocol::RecordProblem::None || !registered.id) {
            failures << QStringLiteral("%1: non protocollato (%2).")
                            .arg(pending.fileName, registered.problem != protocol::RecordProblem::None
                                                       ? protocol::recordProblemText(registered.problem)
                                                       : registered.error);
            break;   // the numbers stay in the order given
        }
        keep(pending, *registered.id, registered.number, {});
    }
    for (const QString& failure : failures)
        print(err, failure + QLatin1Char('\n'));
    // Every failure is printed on err after the loop; any one of them makes the exit 1.
    return failures.isEmpty() ? 0 : 1;
}

// Saved messages registered one after the other, each its own protocol, for
// an office that saves its PEC box to a folder. Every message is read before
// anything is written; receipts go to the Uscita record they belong to; one
// already registered (its Message-ID in a note) is left alone.
int commandMailIntake(const Arguments& a, std::FILE* out, std::FILE* err)
{
    // At least one message path must follow the archive, and no password options are taken.
    if (a.positional.size() < 3 || a.password || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    auto kind = archive::RegisterKind::Entrata;
    if (a.registerName) {
        const auto named = archive::registerFromName(*a.registerName);
        if (!named) {
            print(err, QStringLiteral("Il registro %1 non esiste: scrivere entrata o uscita.\n").arg(*a.registerName));
            return 2;
        }
        kind = *named;
    }
    // Without --utente the records are attributed to the tool's own name.
    const QString user = a.user.value_or(QStringLiteral("quadrilo-archivio"));

    std::vector<protocol::PendingMail> messages;
    bool unreadable = false;
    // positional[0] is the command and [1] the archive, so the message paths start at index 2.
    for (const QString& path : a.positional.mid(2)) {
        protocol::PendingMail pending{QFileInfo(path).fileName(), {}, {}};
        // Passing &pending.raw lets the reader keep the file's bytes beside the parsed message.
        mail::ReadResult read = mail::readMessageFile(path, &pending.raw);
        if (!read.message) {
            print(err, QStringLiteral("%1: %2\n").arg(QDir::toNativeSeparators(path), read.problem));
            unreadable = true;
            continue;
        }
        // A certified envelope in doubt is not registered unattended; the user is sent to the
        // program, which asks for confirmation.
        if (const QString doubt = mail::signatureDoubt(*read.message); !doubt.isEmpty()) {
            print(err, QStringLiteral("%1: la busta di posta certificata %2: la si protocolli dal programma, che chiede conferma.\n")
                           .arg(QDir::toNativeSeparators(path), doubt));
            unreadable = true;
            continue;
        }
        pending.message = std::move(*read.message);
        messages.push_back(std::move(pending));
    }
    // One unreadable or doubtful message refuses the whole batch, even when the others read well.
    if (unreadable) {
        print(err, QStringLiteral("Nessun messaggio è stato protocollato.\n"));
        return 1;
    }

    const QString folder = a.positional[1];
    // The shared archive commits each message on its own, so it takes its own path and not the
    // save-once flow below.
    if (isDatabaseAddress(folder))
        return mailIntoSharedArchive(folder, messages, kind, user, out, err);
    const auto held = holdArchive(folder, err);
    if (!held)
        return 1;
    store::WorkbookSession& session = *held;
    store::Workbook& workbook = session.workbook();
    const QDateTime now = QDateTime::currentDateTime();
    const archive::WorkbookArchive records(workbook);
    const auto registers = protocol::workbookRegisterStore(workbook);
    const auto attachments = archive::folderAttachments(QDir(folder).filePath(store::layout::kAttachmentFolder));
    const auto contacts = archive::workbookAddressBook(workbook);

    // What is needed after the save to keep a message's files: the message, where its record is,
    // and its number as printed.
    struct Registered {
        // Points into messages, which is not changed after this point, so it stays valid through
        // both loops.
        const protocol::PendingMail* mail;
        archive::RecordId id;
        QString number;
        QString what;   // a receipt's kind
    };
    std::vector<Registered> registered;
    QStringList failures;
    for (const protocol::PendingMail& pending : messages) {
        if (pending.message.pec == mail::PecKind::Receipt) {
            const auto id = protocol::receiptRecord(records, pending.message, std::nullopt);
            const auto record = id ? records.protocol(*id) : std::nullopt;
            if (!record) {
                failures << QStringLiteral("%1: ricevuta di posta certificata (%2) di un protocollo in Uscita che non si trova "
                                           "(oggetto \"%3\"): non allegata.")
                                .arg(pending.fileName, pending.message.receiptType, pending.message.subject);
                continue;
            }
            // A receipt writes nothing into the register now; it only waits until after the save
            // to have its files kept.
            registered.push_back({&pending, *id, record->number(), QStringLiteral("ricevuta %1 ").arg(pending.message.receiptType)});
            continue;
        }
        if (const auto already = protocol::registeredAs(records, pending.message)) {
            // Run again over the same folder, nothing is registered twice.
            print(out, QStringLiteral("%1\tgià protocollato come %2\n").arg(pending.fileName, *already));
            continue;
        }
        // Numbered from the workbook as it stands, after the records this loop has already
        // registered.
        const protocol::ProtocolRecord record = protocol::mailRecord(protocol::mailFields(pending.message, kind, *contacts), now.date(),
                                                                     QString::number(protocol::nextNumber(workbook, kind, now.date())));
        const protocol::Registration registration = protocol::registerRecord(workbook, kind, record, now.date(), user, now);
        if (!registration.written) {
            failures << QStringLiteral("%1: non protocollato (%2).").arg(pending.fileName, protocol::recordProblemText(registration.problem));
            break;   // the numbers stay in the order given
        }
        // The row that registerRecord wrote identifies the record whose files are kept after the
        // save.
        registered.push_back({&pending, archive::RecordId{kind, registration.row}, record.number, QString()});
    }
    // The registrations are saved before any file is copied into Prot; if this save fails, the
    // message says that nothing was registered.
    auto saved = session.save();
    if (!saved) {
        print(err, store::sessionErrorText(saved.error()) + QLatin1Char('\n') + QStringLiteral("Nessun messaggio è stato protocollato.\n"));
        return 1;
    }
    // Registered and saved: now the files go into Prot.
    for (const Registered& done : registered) {
        const QString problem = protocol::keepMessageFilesIn(*registers, *attachments, *done.mail, done.id, done.what, user, now);
        const QString where = QStringLiteral("%1 %2").arg(store::layout::registerSheetName(done.id.kind), done.number);
        if (!problem.isEmpty())
            failures << QStringLiteral("%1: protocollato come %2, ma il messaggio non è stato copiato nella cartella Prot: %3")
                            .arg(done.mail->fileName, where, problem);
        else if (done.what.isEmpty())
            print(out, QStringLiteral("%1\t%2\t%3\n").arg(where, done.mail->fileName, done.mail->message.subject));
        else
            print(out, QStringLiteral("%1\t%2\tricevuta allegata\n").arg(where, done.mail->fileName));
    }
    // A second save, made only when something was registered, stores what keeping the files wrote
    // through registers, which works on the same workbook; its failure is listed with the others.
    if (!registered.empty()) {
        saved = session.save();
        if (!saved)
            failures << store::sessionErrorText(saved.error());
    }
    for (const QString& failure : failures)
        print(err, failure + QLatin1Char('\n'));
    return failures.isEmpty() ? 0 : 1;
}

// The year's records of both registers moved to Archivio/Protocollo-ANNO.xls.
int commandCloseYear(const Arguments& a, std::FILE* out, std::FILE* err)
{
    bool isYear = false;
    // value(2) gives an empty string when the year is missing, whose toInt fails, so the same
    // check catches it.
    const int year = a.positional.value(2).toInt(&isYear);
    if (a.positional.size() != 3 || !isYear || a.password || a.usersAreaPassword || a.excelPassword || a.registerName) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    // The example in the message is last year, taken from today's date.
    if (year < 1900 || year > 9999) {
        print(err, QStringLiteral("L'anno deve essere scritto con quattro cifre, per esempio %1.\n").arg(QDate::currentDate().year() - 1));
        return 2;
    }
    const auto held = holdArchive(a.positional[1], err);
    if (!held)
        return 1;
    const QDateTime now = QDateTime::currentDateTime();
    // thisYear comes from today's date, so closeYear is told which years are already past.
    const archive::YearClosing closed
        = archive::closeYear(*held, year, now.date().year(), a.user.value_or(QStringLiteral("quadrilo-archivio")), now);
    // NothingToDo counts as done, so running the command again after a finished closing exits 0.
    const bool done = closed.outcome == archive::YearClosing::Outcome::Closed || closed.outcome == archive::YearClosing::Outcome::NothingToDo;
    print(done ? out : err, closed.message + QLatin1Char('\n'));
    return done ? 0 : 1;
}

} // namespace

// A path is treated as a shared archive when it starts with either PostgreSQL URI scheme or holds
// dbname= as in a key=value connection string; anything else is taken as a folder or a file.
bool isDatabaseAddress(const QString& archive)
{
    return archive.startsWith(QLatin1String("postgresql://")) || archive.startsWith(QLatin1String("postgres://"))
        || archive.contains(QLatin1String("dbname="));
}

// The schema of the shared archive in an empty database, its first user and
// the users area's password.
int commandCreateDatabase(const Arguments& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    // Needs --utente and a database address.
    if (a.positional.size() != 2 || !a.user || !isDatabaseAddress(a.positional[1])) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    std::optional<QString> password = a.password;
    if (!password && !(password = askNewPassword(in, err, QStringLiteral("dell'utente %1").arg(*a.user))))
        return 2;
    std::optional<QString> usersArea = a.usersAreaPassword;
    // The users area's password is asked twice as well when not given, and the hint names
    // --password-utenti.
    if (!usersArea && !(usersArea = askNewPassword(in, err, QStringLiteral("dell'area utenti"), QStringLiteral("--password-utenti"))))
        return 2;
    // The Excel password is optional, but an empty one is refused.
    if (a.excelPassword && a.excelPassword->isEmpty()) {
        print(err, QStringLiteral("Nome utente e password non possono essere vuoti.\n"));
        return 2;
    }
    QString problem;
    auto database = archive::Database::connect(a.positional[1], problem);
    if (!database || !archive::DatabaseArchive::create(*database, *a.user, *password, *usersArea, problem)) {
        print(err, problem + QLatin1Char('\n'));
        return 1;
    }
    // Set in its own step after creation, so its failure leaves a created archive without it; the
    // message tells how to add it later.
    if (a.excelPassword && !archive::DatabaseArchive(*database).setAccessPassword(archive::kExcelPasswordSetting, *a.excelPassword)) {
        print(err, database->lastError() + QStringLiteral("\nL'archivio condiviso è stato creato, ma senza la password di Excel: la si dia "
                                                          "con quadrilo-archivio utente.\n"));
        return 1;
    }
    // The user name is printed trimmed.
    print(out, QStringLiteral("Creato l'archivio condiviso (utente %1).\n").arg(a.user->trimmed()));
    return 0;
}

// A whole workbook and its Prot into an empty shared archive, the workbook
// held meanwhile as the program holds it.
int commandMoveIn(const Arguments& a, std::FILE* out, std::FILE* err)
{
    // The workbook path comes first and the address second; no user or password options are taken.
    if (a.positional.size() != 3 || !isDatabaseAddress(a.positional[2]) || a.user || a.password || a.usersAreaPassword || a.excelPassword) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    store::SessionOptions options;
    options.password = store::layout::kWorkbookPassword;
    // Opened by its file path, not by a folder as holdArchive does.
    auto held = store::WorkbookSession::open(a.positional[1], options);
    if (!held) {
        print(err, store::sessionErrorText(held.error()) + QLatin1Char('\n'));
        if (held.error().kind == store::SessionError::Kind::InUse)
            print(err, QStringLiteral("Occorre prima chiudere il programma che lo tiene aperto.\n"));
        return 1;
    }
    QString problem;
    auto database = archive::Database::connect(a.positional[2], problem);
    // Prot is looked for beside the workbook file.
    const QString prot = QFileInfo(a.positional[1]).absoluteDir().filePath(store::layout::kAttachmentFolder);
    // A failed connection skips the move, and problem then holds the connection's reason.
    const auto moved = database ? archive::moveIntoDatabase(*database, (*held)->workbook(), prot, problem) : std::nullopt;
    if (!moved) {
        print(err, problem + QStringLiteral("\nNulla è stato portato nell'archivio condiviso.\n"));
        return 1;
    }
    print(out, QStringLiteral("Portati nell'archivio condiviso: %1 protocolli in Entrata, %2 in Uscita, %3 contatti, %4 utenti, "
                              "%5 voci degli elenchi, %6 voci dello storico, %7 allegati.\n")
                   .arg(moved->entrata)
                   .arg(moved->uscita)
                   .arg(moved->contacts)
                   .arg(moved->users)
                   .arg(moved->listValues)
                   .arg(moved->history)
                   .arg(moved->attachments));
    return 0;
}

// The shared archive as a workbook of the program's layout, its attachments
// in Prot beside it: for the single-PC program, or a copy kept aside.
int commandExport(const Arguments& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    if (a.positional.size() != 3 || !isDatabaseAddress(a.positional[1]) || a.user || a.usersAreaPassword || a.excelPassword
        || a.registerName) {
        print(err, QString::fromUtf8(kUsage));
        return 2;
    }
    const QFileInfo file(a.positional[2]);
    const QString prot = file.absoluteDir().filePath(store::layout::kAttachmentFolder);
    // An existing file or a non-empty Prot, hidden entries included, stops the export before
    // anything is written, so nothing already there is mixed with it.
    if (file.exists()) {
        print(err, QStringLiteral("Il file %1 esiste già: l'esportazione scrive un file nuovo.\n").arg(a.positional[2]));
        return 1;
    }
    if (!QDir(prot).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        print(err, QStringLiteral("La cartella %1 non è vuota: gli allegati si esportano in una cartella nuova o vuota.\n").arg(prot));
        return 1;
    }
    std::optional<QString> password = a.password;
    // The password is for the users in the exported file, since the server keeps only hashes.
    if (!password && !(password = askNewPassword(in, err, kExportPasswordWhat)))
        return 2;
    if (password->isEmpty()) {
        print(err, QStringLiteral("La password non può essere vuota.\n"));
        return 2;
    }
    QString problem;
    auto database = archive::Database::connect(a.positional[1], problem);
    archive::Transferred counted;
    // workbookOfDatabase also fills counted, whose numbers are printed at the end.
    auto workbook = database ? archive::workbookOfDatabase(*database, *password, counted, problem) : std::nullopt;
    if (!workbook) {
        print(err, problem + QStringLiteral("\nIl file non è stato scritto.\n"));
        return 1;
    }
    // The target's folder is created before attachments are written into Prot beside it.
    if (!QDir().mkpath(file.absolutePath())) {
        print(err, QStringLiteral("La cartella %1 non si può creare: il file non è stato scritto.\n").arg(file.absolutePath()));
        return 1;
    }
    // Attachments are written before the workbook, so after a failed save they remain in Prot and
    // the message points there.
    const auto attachments = archive::writeAttachments(*database, prot, problem);
    if (!attachments) {
        print(err, problem + QStringLiteral("\nIl file non è stato scritto.\n"));
        return 1;
    }
    store::SessionOptions options;
    options.password = store::layout::kWorkbookPassword;
    if (auto saved = store::saveWorkbookFile(workbook->data(), file.absoluteFilePath(), options); !saved) {
        print(err, store::sessionErrorText(saved.error()) + QStringLiteral("\nGli allegati sono nella cartella %1; il file non è stato scritto.\n").arg(prot));
        return 1;
    }
    // Only what had a password on the server gets the one given.
    QStringList given{QStringLiteral("gli utenti")};
    // Which passwords the file holds is read back from Varie: a non-empty cell means that one was
    // set.
    const auto varie = workbook->sheet(store::layout::kVarie);
    const auto holds = [&](const store::layout::CellLocation& cell) { return varie && !varie->text(cell.row, cell.column).isEmpty(); };
    if (holds(store::layout::kUsersPassword))
        given << QStringLiteral("l'area utenti");
    if (holds(store::layout::kHostPassword))
        given << QStringLiteral("Excel");
    // With all three the text reads "gli utenti, l'area utenti ed Excel hanno"; with users alone
    // it reads "gli utenti hanno". "ed" is used before a word starting with E.
    const QString last = given.takeLast();
    const QString passwords = given.isEmpty() ? last + QStringLiteral(" hanno")
                                              : given.join(QStringLiteral(", ")) + (last.startsWith(QLatin1Char('E')) ? QStringLiteral(" ed ") : QStringLiteral(" e "))
                                                    + last + QStringLiteral(" hanno");
    print(out, QStringLiteral("Esportati in %1: %2 protocolli in Entrata, %3 in Uscita, %4 contatti, %5 utenti, %6 voci dello storico, "
                              "%7 allegati nella cartella %8.\n"
                              "L'archivio condiviso tiene delle password solo l'impronta: nel file %9 la password data.\n")
                   .arg(a.positional[2])
                   .arg(counted.entrata)
                   .arg(counted.uscita)
                   .arg(counted.contacts)
                   .arg(counted.users)
                   .arg(counted.history)
                   .arg(*attachments)
                   .arg(store::layout::kAttachmentFolder)
                   .arg(passwords));
    return 0;
}

// One protocol registered from a script, in a folder's workbook or in a
// shared archive; its number printed.
int commandRegister(const Arguments& a, std::FILE* out, std::FILE* err)
{
    // A register name that registerFromName does not know gets its own message instead of the
    // usage.
    const auto kind = a.registerName ? archive::registerFromName(*a.registerName) : std::nullopt;
    if (a.positional.size() != 2 || !kind || a.password || a.usersAreaPassword || a.excelPassword) {
        print(err, a.registerName && !kind ? QStringLiteral("Il registro %1 non esiste: scrivere entrata o uscita.\n").arg(*a.registerName)
                                           : QString::fromUtf8(kUsage));
        return 2;
    }
    // A --richiesta key made only of spaces is refused.
    if (a.request && a.request->trimmed().isEmpty()) {
        print(err, QStringLiteral("La chiave di --richiesta non può essere vuota.\n"));
        return 2;
    }
    const bool entrata = *kind == archive::RegisterKind::Entrata;
    // The correspondent option must match the register, --mittente for Entrata and --destinatario
    // for Uscita; giving neither is let through here.
    if (a.correspondentOption == (entrata ? QLatin1String("--destinatario") : QLatin1String("--mittente"))) {
        print(err, entrata ? QStringLiteral("In entrata si indica il mittente: --mittente NOME.\n")
                           : QStringLiteral("In uscita si indica il destinatario: --destinatario NOME.\n"));
        return 2;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString user = a.user.value_or(QStringLiteral("quadrilo-archivio"));
    // Without --utente no check is made and the tool's own name is used; a named user must be in
    // the archive's list.
    const auto unknownUser = [&](const QStringList& users) {
        if (!a.user || users.contains(*a.user))
            return false;
        print(err, QStringLiteral("L'utente %1 non c'è nell'archivio: il protocollo non è stato registrato.\n").arg(*a.user));
        return true;
    };
    archive::Fields fields;
    // Every field is trimmed, and an absent one is empty.
    for (std::size_t i = 0; i < archive::kFieldCount; ++i)
        fields[i] = a.fields[i].value_or(QString()).trimmed();
    auto& date = fields[static_cast<std::size_t>(archive::Field::Date)];
    // Without --data the date is today in dd/MM/yyyy.
    if (date.isEmpty())
        date = now.date().toString(QStringLiteral("dd/MM/yyyy"));
    using archive::Field;
    const auto field = [&](Field f) { return fields[static_cast<std::size_t>(f)]; };
    // The record's first member is left empty; the number is given later by the store.
    const protocol::ProtocolRecord record{{}, field(Field::Date), field(Field::CorrespondenceType), field(Field::DocumentType),
                                          field(Field::DocumentDate), field(Field::Correspondent), field(Field::Subject),
                                          field(Field::Note), field(Field::Attachments), field(Field::Sector), field(Field::Assignee)};
    // checkFields gets the 1900 date system and today, and any problem is refused with 2 before a
    // store is opened.
    if (const auto problem = protocol::checkFields(record, xls::DateSystem::Date1900, now.date()); problem != protocol::RecordProblem::None) {
        print(err, QStringLiteral("Il protocollo non è stato registrato: %1.\n").arg(protocol::recordProblemText(problem)));
        return 2;
    }
    // Read as the program reads it ("1/1/2026"), kept as the register shows it.
    if (const auto day = store::parseItalianDate(date, now.date()))
        date = day->toString(QStringLiteral("dd/MM/yyyy"));

    // A compliant register dates its records itself.
    const auto dayRefused = [&](bool compliant) {
        // The comparison is made after the date was normalised above, so a compliant register
        // accepts only today's date, while another register accepts any date that checkFields let
        // through.
        if (!compliant || date == now.date().toString(QStringLiteral("dd/MM/yyyy")))
            return false;
        print(err, QStringLiteral("Il protocollo non è stato registrato: nel registro conforme al DPR 445/2000 la data è quella del "
                                  "giorno della registrazione.\n"));
        return true;
    };
    if (isDatabaseAddress(a.positional[1])) {
        QString problem;
        auto database = archive::Database::connect(a.positional[1], problem);
        // A failed connection and a failed open end with the same message shape and 1.
        if (!database) {
            print(err, problem + QStringLiteral("\nIl protocollo non è stato registrato.\n"));
            return 1;
        }
        if (!archive::DatabaseArchive::openArchive(*database, problem)) {
            print(err, problem + QStringLiteral("\nIl protocollo non è stato registrato.\n"));
            return 1;
        }
        archive::DatabaseArchive shared(*database);
        const bool compliant = shared.compliantRegister();
        if (dayRefused(compliant) || unknownUser(shared.userNames()))
            return 2;
        // The server gives the number; the request key is empty when --richiesta is absent.
        const auto number = shared.registerProtocol(*kind, fields, user, now, problem, a.request.value_or(QString()));
        if (!number) {
            print(err, problem + QStringLiteral("\nIl protocollo non è stato registrato.\n"));
            return 1;
        }
        // numberText gets the compliance flag, so a compliant register shows the number with its
        // year.
        print(out, archive::numberText(QString::number(*number), date, compliant) + QLatin1Char('\n'));
        return 0;
    }
    // Request keys exist only on a shared archive, so a folder refuses --richiesta instead of
    // ignoring it.
    if (a.request) {
        print(err, QStringLiteral("--richiesta vale per un archivio condiviso: un file Protocollo.xls non tiene le richieste.\n"));
        return 2;
    }
    const auto held = holdArchive(a.positional[1], err);
    if (!held)
        return 1;
    store::Workbook& workbook = held->workbook();
    QStringList users;
    // Login names are read from Varie rows 2 through the layout's last user row; without a Varie
    // sheet the list is empty and any --utente is refused.
    if (const auto varie = workbook.sheet(store::layout::kVarie))
        for (int row = 2; row <= store::layout::varie::kUsersLastRow; ++row)
            users << varie->text(row, store::layout::varie::kUserLogin);
    if (dayRefused(protocol::yearlyNumbering(workbook)) || unknownUser(users))
        return 2;
    protocol::ProtocolRecord numbered = record;
    numbered.date = date;
    // The number is taken from the workbook just before writing, while the session is held.
    numbered.number = QString::number(protocol::nextNumber(workbook, *kind, now.date()));
    const protocol::Registration registration = protocol::registerRecord(workbook, *kind, numbered, now.date(), user, now);
    if (!registration.written) {
        print(err, QStringLiteral("Il protocollo non è stato registrato: %1.\n").arg(protocol::recordProblemText(registration.problem)));
        return 1;
    }
    // The number is printed only after the save; a failed save reports that nothing was
    // registered.
    if (auto saved = held->save(); !saved) {
        print(err, store::sessionErrorText(saved.error()) + QStringLiteral("\nIl protocollo non è stato registrato.\n"));
        return 1;
    }
    print(out, archive::numberText(numbered.number, numbered.date, protocol::yearlyNumbering(workbook)) + QLatin1Char('\n'));
    return 0;
}

int run(const QStringList& arguments, std::FILE* in, std::FILE* out, std::FILE* err)
{
    // Help is checked before parsing, so no password prompt is shown for it.
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        print(out, QString::fromUtf8(kUsage));
        return 0;
    }
    const Arguments a = parse(arguments, in, err);
    // The reason was already printed when the user declined, so no usage follows.
    if (a.declined)
        return 2;
    if (!a.error.isEmpty()) {
        print(err, a.error + QLatin1Char('\n') + QString::fromUtf8(kUsage));
        return 2;
    }
    // value(0) is empty when no word was given, which falls through to the usage and 2.
    const QString command = a.positional.value(0);
    if (command == QLatin1String("nuovo"))
        return commandNew(a, in, out, err);
    if (command == QLatin1String("mostra"))
        return commandShow(a, out, err);
    if (command == QLatin1String("copia"))
        return commandCopy(a, out, err);
    if (command == QLatin1String("utente"))
        return commandUser(a, in, out, err);
    if (command == QLatin1String("ripristina"))
        return commandRestore(a, in, out, err);
    if (command == QLatin1String("giornaliero"))
        return commandDaily(a, out, err);
    if (command == QLatin1String("verifica"))
        return commandVerify(a, out, err);
    if (command == QLatin1String("storico"))
        return commandHistory(a, out, err);
    if (command == QLatin1String("protocolla-email"))
        return commandMailIntake(a, out, err);
    if (command == QLatin1String("chiudi-anno"))
        return commandCloseYear(a, out, err);
    if (command == QLatin1String("crea-database"))
        return commandCreateDatabase(a, in, out, err);
    if (command == QLatin1String("protocolla"))
        return commandRegister(a, out, err);
    if (command == QLatin1String("porta-su-database"))
        return commandMoveIn(a, out, err);
    if (command == QLatin1String("esporta"))
        return commandExport(a, in, out, err);
    // An unknown command name prints the usage and exits with 2.
    print(err, QString::fromUtf8(kUsage));
    return 2;
}

} // namespace quadrilo::archivio
