/*
 * Logs the user in and opens the data the rest of the program works on. Form_Load either connects
 * to the shared archive or opens the workbook, checking its lock, its sheets and the day's backup,
 * and then fills the user list. Command1_Click checks the login against that data. It then saves
 * the access record, compares the history and offers to close a past year. Last it builds Form1,
 * handing it the session or database, the notes window and any messages queued meanwhile. The user
 * table, settings and records are built lazily from whichever of m_session or m_database Form_Load
 * set, so Form_Load must have succeeded first.
 */
#include "app/Form2.h"

#include "app/Form1.h"
#include "app/Form4.h"
#include "app/Logo.h"
#include "archive/DatabaseArchive.h"
#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "archive/YearClosing.h"
#include "desktop/PanelContext.h"
#include "store/Backups.h"
#include "store/ErrorText.h"
#include "store/Layout.h"
#include "store/Sheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quadrilo {

namespace layout = store::layout;

namespace {

// The password the login field holds when the window shows: the one a new
// archive's first user gets.
const QString kPresetPassword = QStringLiteral("admin");

// Shown when the lock is held or the open fails as in use; inUseText adds who holds it when the
// lock says.
const QString kInUseText = QStringLiteral(
    "ERRORE: Risulta che il database Protocollo.xls è già aperto\n Occorre chiuderlo e  poi si potrà riaprire l'applicazione !");

// "da Anna Rossi sul computer ufficio dal 08/12/2026 10:00", from what the
// lock file says.
QString holderText(const store::LockHolder& holder)
{
    // Each part appears only when the lock gave it, so an empty holder yields an empty string;
    // dots in the time are turned into slashes.
    QString text;
    if (!holder.user.isEmpty())
        text += QStringLiteral(" da ") + holder.user;
    if (!holder.host.isEmpty())
        text += QStringLiteral(" sul computer ") + holder.host;
    if (!holder.since.isEmpty())
        text += QStringLiteral(" dal ") + QString(holder.since).replace(QLatin1Char('.'), QLatin1Char('/'));
    return text;
}

// With nothing known of the holder only the fixed text is shown; the lock file's path is offered
// for deletion only when the holder is another computer.
QString inUseText(const store::LockHolder& holder)
{
    const QString who = holderText(holder);
    QString text = who.isEmpty() ? kInUseText : kInUseText + QStringLiteral("\n\nIl file risulta aperto") + who + QLatin1Char('.');
    // Another computer's program is not seen from here: the office may know it is gone.
    if (holder.otherComputer)
        text += QStringLiteral("\nSe su quel computer il file non è più aperto, si può cancellare il file nascosto %1 e riaprire l'applicazione.")
                    .arg(QDir::toNativeSeparators(holder.lockFile));
    return text;
}

// Native separators so the path reads as the platform writes it.
QString notFoundText(const QString& path)
{
    return QStringLiteral("Impossibile eseguire il programma\r\nIl file ") + QDir::toNativeSeparators(path)
        + QStringLiteral(" non è stato trovato.");
}

// A workbook that could not be read: nothing was written to it.
QString unreadableText(const QString& path, const store::SessionError& error)
{
    // The session's own error text goes between the path and the closing line.
    return QStringLiteral("ERRORE: Impossibile aprire il database ") + QDir::toNativeSeparators(path) + QStringLiteral("\n")
        + store::sessionErrorText(error) + QStringLiteral("\nIl file non è stato modificato; il programma si chiuderà.");
}

} // namespace

// The notes window is created here, not by Form1, so it exists before login and outlives the main
// window.
Form2::Form2(ProgramSetup setup, QWidget* parent)
    : QWidget(parent)
    , m_setup(std::move(setup))
    , m_notes(std::make_unique<Form4>())
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Quadrilo versione 3.1 "));
    // An empty password from the setup falls back to the layout's workbook password.
    if (m_setup.workbookPassword.isEmpty())
        m_setup.workbookPassword = layout::kWorkbookPassword;

    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(drawLogo(48));
    auto* info = new QLabel(QStringLiteral("Registro di protocollo della corrispondenza"));

    m_user = new QComboBox;
    m_user->setObjectName(QStringLiteral("Combo1"));
    // Editable so a login can be typed; NoInsert keeps what is typed out of the list.
    m_user->setEditable(true);
    m_user->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what is compared: no completion may change its case.
    m_user->completer()->setCaseSensitivity(Qt::CaseSensitive);
    // Pre-filled so the field is not empty when the user only picks a name.
    m_password = new QLineEdit(kPresetPassword);
    m_password->setObjectName(QStringLiteral("Text1"));
    m_password->setEchoMode(QLineEdit::Password);
    // The masking character is set by its code point through the style sheet.
    m_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    auto* userLabel = new QLabel(QStringLiteral("Seleziona Utente:"));
    userLabel->setBuddy(m_user);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"));
    passwordLabel->setBuddy(m_password);

    m_enter = new QPushButton(QStringLiteral("&Entra"));
    m_enter->setObjectName(QStringLiteral("Command1"));
    m_enter->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Annulla"));
    m_cancel->setObjectName(QStringLiteral("Command2"));
    m_notesBox = new QCheckBox(QStringLiteral("Leggi le novità di questa versione "));
    m_notesBox->setObjectName(QStringLiteral("Check1"));

    auto* grid = new QGridLayout;
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_password, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_notesBox);
    buttons->addStretch();
    buttons->addWidget(m_enter);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(info, 1);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_enter, &QPushButton::clicked, this, &Form2::Command1_Click);
    // Enter in either field logs in, as the default button would in a dialog.
    connect(m_password, &QLineEdit::returnPressed, this, &Form2::Command1_Click);
    connect(m_user->lineEdit(), &QLineEdit::returnPressed, this, &Form2::Command1_Click);
    connect(m_cancel, &QPushButton::clicked, this, &Form2::Command2_Click);
    // Ticking the box opens the notes at once; it is not read again at login.
    connect(m_notesBox, &QCheckBox::clicked, this, &Form2::Check1_Click);
}

Form2::~Form2()
{
    // The main window goes first: it uses the session and the notes window.
    m_main.reset();
}

QString Form2::workbookPath() const
{
    // The workbook always lives in the program folder under the layout's fixed name.
    return QDir(m_setup.programFolder).filePath(layout::kWorkbookFileName);
}

bool Form2::Form_Load()
{
    // A database URI takes precedence: no workbook, lock or backup is touched then.
    if (!m_setup.databaseUri.isEmpty())
        return connectToSharedArchive();
    const QString path = workbookPath();
    store::SessionOptions options;
    options.password = m_setup.workbookPassword;
    // The users are all the login needs: the registers are read meanwhile.
    options.readAtOnce = [](const QString& sheet) { return sheet.compare(layout::kVarie, Qt::CaseInsensitive) == 0; };
    // No lock is read for a file that does not exist; verifyFile below reports it as not found.
    const store::LockHolder holder = QFileInfo::exists(path) ? store::FileLock::holder(path) : store::LockHolder{};
    if (holder.state == store::LockHolder::State::Held) {
        m_setup.dialogs.message(this, kProductName, inUseText(holder), MessageIcon::Stop);
        return false;
    }
    // Either answer other than yes ends the start; yes only sets takeOverStaleLock, and the open
    // itself replaces the lock.
    if (holder.state == store::LockHolder::State::Stale || holder.state == store::LockHolder::State::Unsure) {
        // A lock of this computer that no program has the workbook open for:
        // left by a program that ended without closing it, unless it is a
        // LibreOffice whose files cannot be seen from here.
        const QString question = holder.state == store::LockHolder::State::Stale
            ? QStringLiteral("Risulta che il database Protocollo.xls è già aperto") + holderText(holder)
                + QStringLiteral(", ma nessun programma di questo computer lo sta più usando: "
                                 "il programma che lo aveva aperto si è chiuso senza liberarlo.\n"
                                 "Vuoi liberarlo e aprire l'applicazione ?")
            : QStringLiteral("Risulta che il database Protocollo.xls è già aperto") + holderText(holder)
                + QStringLiteral(", e su questo computer è in esecuzione LibreOffice di un altro utente.\n"
                                 "Se in LibreOffice è aperto Protocollo.xls, rispondere No, chiudere LibreOffice "
                                 "e poi riaprire l'applicazione: aprirlo qui ora farebbe perdere le modifiche dell'uno o dell'altro.\n"
                                 "Se invece Protocollo.xls non è aperto in nessun programma, rispondere Sì.\n"
                                 "Vuoi liberarlo e aprire l'applicazione ?");
        if (!m_setup.dialogs.askYesNo(this, kProductName, question, MessageIcon::None, DefaultAnswer::No))
            return false;
        options.takeOverStaleLock = true;
    }
    // Checked after the lock so a held workbook is reported as in use, not as missing.
    if (!store::WorkbookSession::verifyFile(path)) {
        m_setup.dialogs.message(this, QString(), notFoundText(path), MessageIcon::None);
        return false;
    }

    auto opened = store::WorkbookSession::open(path, options);
    if (!opened) {
        const store::SessionError& error = opened.error();
        // The lock is read again here because another program may have taken it between the first
        // check and the open.
        if (error.kind == store::SessionError::Kind::InUse)
            m_setup.dialogs.message(this, kProductName, inUseText(store::FileLock::holder(path)), MessageIcon::Stop);
        else if (error.kind == store::SessionError::Kind::Missing)
            m_setup.dialogs.message(this, QString(), notFoundText(path), MessageIcon::None);
        else if (error.kind == store::SessionError::Kind::ReadOnly)
            m_setup.dialogs.message(this, kProductName,
                                    QStringLiteral("ERRORE: Il database ") + QDir::toNativeSeparators(path)
                                        + QStringLiteral(" è in sola lettura: il programma non potrebbe registrare nulla.\n"
                                                         "Occorre renderlo modificabile e poi riaprire l'applicazione.\n"
                                                         "Il file non è stato modificato; il programma si chiuderà."),
                                    MessageIcon::Stop);
        else
            m_setup.dialogs.message(this, kProductName, unreadableText(path, error), MessageIcon::Stop);
        return false;
    }
    // A workbook without the program's sheets is some other workbook: it is
    // left as it is.
    const QStringList missing = layout::missingSheets(std::as_const((*opened)->workbook()).sheetNames());
    if (!missing.isEmpty()) {
        (*opened)->close();
        m_setup.dialogs.message(this, kProductName,
                                QStringLiteral("ERRORE: Impossibile aprire il database ") + QDir::toNativeSeparators(path)
                                    + QStringLiteral("\nMancano i fogli: ") + missing.join(QStringLiteral(", "))
                                    + QStringLiteral(".\nIl file non è stato modificato; il programma si chiuderà."),
                                MessageIcon::Stop);
        return false;
    }
    m_session = std::move(*opened);
    // Only a start that goes on makes the attachment folder.
    QDir(m_setup.programFolder).mkpath(layout::kAttachmentFolder);
    // The day's first start keeps the workbook as it found it, before anything is written.
    auto backup = store::makeDailyBackup(m_session->path(), m_setup.programFolder, m_setup.clock.now().date());
    // A successful backup with an empty result means no copy was made, so this start is not the
    // day's first; a failed backup counts as not first either.
    m_firstStartOfDay = backup && !backup->isEmpty();
    if (!backup)
        m_setup.dialogs.message(this, kProductName,
                                QStringLiteral("ATTENZIONE: La copia di sicurezza di oggi (%1) non si è potuta scrivere: %2.\n"
                                               "Il lavoro può continuare; conviene controllare la cartella Backup e lo spazio sul disco.")
                                    .arg(QDir::toNativeSeparators(backup.error().path), backup.error().detail),
                                MessageIcon::Warning);
    FillUserList();
    return true;
}

// addItems on an empty editable combo makes the first login current and shows it; index -1 and the
// last clear leave the user field empty so no user is preselected.
void Form2::FillUserList()
{
    m_user->clear();
    m_user->clearEditText();
    m_user->addItems(users().logins());
    m_user->setCurrentIndex(-1);
    m_user->clearEditText();
}

bool Form2::connectToSharedArchive()
{
    QString error;
    auto database = archive::Database::connect(m_setup.databaseUri, error);
    // Either failure leaves its reason in error; m_database is kept only when both succeed, and
    // the backend is chosen later by whether it is set.
    if (!database || !archive::DatabaseArchive::openArchive(*database, error)) {
        m_setup.dialogs.message(this, kProductName,
                                QStringLiteral("ERRORE: Impossibile collegarsi all'archivio condiviso.\n%1\nIl programma si chiuderà.").arg(error),
                                MessageIcon::Stop);
        return false;
    }
    m_database = std::move(database);
    FillUserList();
    return true;
}

archive::UserTable& Form2::users()
{
    // Built on first use from the backend Form_Load set, so calling it before a successful
    // Form_Load dereferences an empty session.
    if (!m_users)
        m_users = m_database ? archive::sharedUserTable(*m_database) : archive::workbookUserTable(m_session->workbook());
    return *m_users;
}

archive::Settings& Form2::settings()
{
    if (!m_settings)
        m_settings = m_database ? archive::sharedSettings(*m_database) : archive::workbookSettings(m_session->workbook());
    return *m_settings;
}

archive::Archive& Form2::records()
{
    // Lazy like users(): a database archive when connected, otherwise one over the open workbook.
    if (!m_records) {
        if (m_database)
            m_records = std::make_unique<archive::DatabaseArchive>(*m_database);
        else
            m_records = std::make_unique<archive::WorkbookArchive>(m_session->workbook());
    }
    return *m_records;
}

void Form2::Command1_Click()
{
    // The button and both fields' Enter can fire, so a second login after the main window exists
    // is ignored.
    if (m_main)
        return;   // logged in already
    m_notes->hide();
    const QString login = m_user->currentText();
    const QString password = m_password->text();
    // An empty login or password ends the program rather than asking again.
    if (login.isEmpty() || password.isEmpty()) {
        m_setup.dialogs.message(
            this, kProductName,
            QStringLiteral("I Campi - Utente- e -Password-  non possono essere vuoti, l'applicazione si chiuderà !"),
            MessageIcon::Information);
        endWithoutSaving();
        return;
    }

    if (m_session) {
        // Only the Varie sheet was read at open; the registers must be read before anything is
        // checked or saved.
        if (auto read = m_session->finishReading(); !read) {
            m_setup.dialogs.message(this, kProductName, unreadableText(m_session->path(), read.error()), MessageIcon::Stop);
            endWithoutSaving();
            return;
        }
    }
    QString error;
    // logIn answers false for a refused user, true for an allowed one, and no value when neither
    // applies; any error text is shown first in every case.
    const std::optional<bool> allowed = users().logIn(login, password, m_setup.clock.now(), error);
    if (!error.isEmpty())
        m_setup.dialogs.message(this, kProductName, error, MessageIcon::Stop);
    // Comparing the optional with false holds only when it has a value and that value is false, so
    // an empty answer leaves the window open for another try.
    if (allowed == false) {
        m_setup.dialogs.message(this, kProductName, QStringLiteral("Utente - non - Autorizzato"), MessageIcon::None);
        endWithoutSaving();
        return;
    }
    // This tests whether the optional has a value; since false already returned, a value here
    // means allowed.
    if (allowed) {
        // The access record is kept at once, as every change is, before the
        // user is let in.
        if (m_session)
            saveWorkbook(*m_session, m_setup.dialogs, this);
        m_setup.dialogs.message(this, kProductName, QStringLiteral("Utente Autorizzato"), MessageIcon::None);
        checkHistory(login);
        // A register on the server has no sheet to fill, nor years closed into files, for now.
        const bool nearlyFull = m_session && warnOfFullRegisters();
        // In January at the day's first start, or with a register nearly full.
        if (m_session && ((m_firstStartOfDay && m_setup.clock.now().date().month() == 1) || nearlyFull))
            offerYearClosing(login);

        // Form1 gets raw pointers and references: the session, database and notes window stay
        // owned by this window, which resets m_main before them.
        m_main = std::make_unique<Form1>(Form1Setup{m_session.get(), m_database ? &*m_database : nullptr, m_setup.dialogs, m_setup.desktop, m_setup.clock, m_setup.printers,
                                                    m_setup.scanner, m_setup.programFolder, *m_notes, m_setup.endProgram, login});
        m_main->showMaximized();
        hide();
        // Messages received before login were queued in the setup and are handed over only now.
        if (!m_setup.messages.isEmpty())
            m_main->takeMessages(m_setup.messages);
    }
}

void Form2::takeMessages(const QStringList& paths)
{
    // Before login the paths are only queued; Command1_Click passes them on once the main window
    // exists.
    if (!m_main) {
        m_setup.messages << paths;
        return;
    }
    m_main->takeMessages(paths);
    m_main->raise();
    m_main->activateWindow();
}

// Warns for each register whose sheet is more than nine tenths full and returns whether any
// warning was shown.
bool Form2::warnOfFullRegisters()
{
    bool warned = false;
    // Rows 2 to the sheet's last hold records.
    constexpr int kRoom = xls::kMaxRows - 1;
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    for (const auto kind : {layout::RegisterKind::Entrata, layout::RegisterKind::Uscita}) {
        const auto sheet = m_session->workbook().sheet(layout::registerSheetName(kind));
        // A register whose sheet is missing is skipped silently.
        if (!sheet)
            continue;
        // Used rows are the last filled row of the number column less the header, never below
        // zero.
        const int used = std::max(0, sheet->lastNonEmptyRow(layout::reg::kNumber) - 1);
        // Products are taken in long long so they cannot overflow int. With a room of 1000 rows,
        // 901 used gives 9010 > 9000 and warns "90%" with 99 rows left; 900 used gives 9000 and is
        // not warned.
        if (static_cast<long long>(used) * 10 <= static_cast<long long>(kRoom) * 9)
            continue;
        const QString name = layout::registerSheetName(kind);
        m_setup.dialogs.message(this, kProductName,
                                QStringLiteral("ATTENZIONE: il registro in %1 ha occupato il %2% del suo foglio: restano %3 righe per i nuovi "
                                               "protocolli, poi in %1 non si potrà più protocollare.")
                                    .arg(name)
                                    .arg(static_cast<long long>(used) * 100 / kRoom)
                                    .arg(italian.toString(kRoom - used)),
                                MessageIcon::Warning);
        warned = true;
    }
    return warned;
}

bool Form2::usersAreaPasswordGiven()
{
    const auto typed = m_setup.dialogs.passwordBox(this, kProductName, QStringLiteral("Digita  la Password  di Accesso Area Utenti"));
    // A cancelled box returns false without any message; only a wrong password is told.
    if (!typed)
        return false;
    if (!settings().isPassword(layout::kUsersPassword, *typed)) {
        m_setup.dialogs.message(this, kProductName, QStringLiteral("ERRORE: La Password  di Accesso è ERRATA"), MessageIcon::None);
        return false;
    }
    return true;
}

// Offers to move the oldest past year's records out of the registers, guarded by a yes/no question
// and the users-area password.
void Form2::offerYearClosing(const QString& login)
{
    const QDateTime now = m_setup.clock.now();
    // No year earlier than the current one left in the registers means nothing to offer.
    const auto year = archive::oldestPastYear(m_session->workbook(), now.date().year());
    if (!year)
        return;
    if (!m_setup.dialogs.askYesNo(this, kProductName,
                                  QStringLiteral("Nei registri ci sono ancora i protocolli del %1. Chiudere l'anno %1 ?\nI suoi protocolli "
                                                 "passeranno in Archivio/Protocollo-%1.xls, dove restano consultabili; i registri "
                                                 "avranno di nuovo posto e si salveranno più in fretta.")
                                      .arg(*year),
                                  MessageIcon::None, DefaultAnswer::No))
        return;
    if (!usersAreaPasswordGiven())
        return;
    // The wait cursor covers only closeYear and is restored before any message is shown.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const archive::YearClosing closed = archive::closeYear(*m_session, *year, now.date().year(), login, now);
    QGuiApplication::restoreOverrideCursor();
    // Any outcome other than Closed is shown as an error with the same message text.
    const bool done = closed.outcome == archive::YearClosing::Outcome::Closed;
    m_setup.dialogs.message(this, kProductName, done ? closed.message : QStringLiteral("ERRORE: ") + closed.message,
                            done ? MessageIcon::Information : MessageIcon::Stop);
}

// Compares the recorded history with the records and lets a user with the users-area password
// accept the differences under their own login.
void Form2::checkHistory(const QString& login)
{
    archive::Archive& store = records();
    if (!store.hasHistory())
        return;   // nothing recorded, nothing to compare
    archive::LegalRegister legal(store);
    const auto differences = legal.verify();
    if (differences.empty())
        return;
    // Only the first 15 differences are listed: with 20 the message shows 15 lines and then "… e
    // altre 5".
    constexpr std::size_t kShown = 15;
    QStringList lines;
    for (std::size_t i = 0; i < differences.size() && i < kShown; ++i)
        lines.append(differences[i].text);
    if (differences.size() > kShown)
        lines.append(QStringLiteral("… e altre %1 differenze (quadrilo-archivio verifica le elenca tutte)").arg(differences.size() - kShown));
    m_setup.dialogs.message(this, kProductName,
                            QStringLiteral("Lo storico del registro non corrisponde ai protocolli:\n") + lines.join(QLatin1Char('\n'))
                                + QStringLiteral("\n\nQueste modifiche sono state fatte fuori dal programma. Un utente con la Password "
                                                 "di Accesso Area Utenti può accettarle nello storico a suo nome."),
                            MessageIcon::Warning);
    if (!m_setup.dialogs.askYesNo(this, kProductName, QStringLiteral("Accettare le modifiche nello storico a nome di %1 ?").arg(login),
                                  MessageIcon::None, DefaultAnswer::No))
        return;
    if (!usersAreaPasswordGiven())
        return;
    // If beginChange fails, finishChange and accept are not run; the result of accept is what
    // finishChange records.
    const bool accepted = store.beginChange() && store.finishChange(legal.accept(differences, login, m_setup.clock.now()));
    // Success is reported only when the change went through and, with a workbook, its save
    // succeeded as well.
    if (accepted && (!m_session || saveWorkbook(*m_session, m_setup.dialogs, this)))
        m_setup.dialogs.message(this, kProductName, QStringLiteral("Operazione eseguita: modifiche accettate nello storico"),
                                MessageIcon::Information);
}

void Form2::Command2_Click()
{
    endWithoutSaving();
}

void Form2::Check1_Click()
{
    m_notes->showNotes(false);
}

// The common way out for cancel, empty fields, refusal and read failure: the session is closed
// without a save before the program ends.
void Form2::endWithoutSaving()
{
    m_notes->hide();
    if (m_session)
        m_session->close();
    m_setup.endProgram();
}

void Form2::closeEvent(QCloseEvent* event)
{
    // Closing the window by its frame does nothing; only Annulla or a failed login ends the
    // program.
    event->ignore();
}

} // namespace quadrilo
