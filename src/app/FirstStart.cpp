/*
 * Builds and runs the dialog shown when a program folder has no archive yet. Three radio buttons
 * each enable their own group of fields, and Continua runs the matching action: creating an
 * archive folder, copying an existing workbook with its attachments, or checking and connecting to
 * a shared PostgreSQL archive. The dialog is accepted only when that action succeeds. On any
 * refusal or failure a message is shown and the dialog stays open so the fields can be corrected.
 * After acceptance the caller reads firstUser() for a created archive and sharedArchive() for a
 * connected one; each is empty in the other cases.
 */
#include "app/FirstStart.h"

#include "app/ServerPassword.h"
#include "archive/DatabaseArchive.h"
#include "desktop/PanelContext.h"
#include "store/ArchiveFolder.h"
#include "store/ErrorText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quadrilo {

namespace {

// Gives masked echo to every secret this dialog asks for; the object name comes from a Latin-1
// literal, like the other fields' names.
QLineEdit* passwordField(const char* name)
{
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// The label is made the field's buddy so that the caption's & letter moves focus to the field.
void addRow(QFormLayout* form, const QString& caption, QWidget* field)
{
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    form->addRow(label, field);
}

} // namespace

FirstStart::FirstStart(Dialogs& dialogs, QString programFolder, QWidget* parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
    , m_folder(std::move(programFolder))
{
    setObjectName(QStringLiteral("FirstStart"));
    setWindowTitle(kProductName);
    auto* layout = new QVBoxLayout(this);
    // The folder is shown with the platform's separators, and the text is selectable so that the
    // path can be copied.
    auto* welcome = new QLabel(QStringLiteral("Benvenuto in Quadrilo.\nL'archivio dei protocolli starà nella cartella\n%1\n"
                                              "dove ancora non c'è. Come si vuole cominciare?")
                                   .arg(QDir::toNativeSeparators(m_folder)));
    welcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(welcome);

    m_create = new QRadioButton(QStringLiteral("&Creare un nuovo archivio"));
    m_create->setObjectName(QStringLiteral("createArchive"));
    // Creating is the preselected choice, so its fields start enabled and the other groups
    // disabled once showChoice runs at the end of the constructor.
    m_create->setChecked(true);
    layout->addWidget(m_create);
    m_createFields = new QWidget;
    auto* createForm = new QFormLayout(m_createFields);
    m_login = new QLineEdit;
    m_login->setObjectName(QStringLiteral("login"));
    m_password = passwordField("password");
    m_repeated = passwordField("repeatedPassword");
    m_areaPassword = passwordField("usersAreaPassword");
    m_excelPassword = passwordField("excelPassword");
    addRow(createForm, QStringLiteral("&Nome utente:"), m_login);
    addRow(createForm, QStringLiteral("&Password:"), m_password);
    addRow(createForm, QStringLiteral("&Ripeti la password:"), m_repeated);
    addRow(createForm, QStringLiteral("Password &area utenti:"), m_areaPassword);
    addRow(createForm, QStringLiteral("Password E&xcel:"), m_excelPassword);
    createForm->addRow(new QLabel(QStringLiteral("Le due password di accesso, se lasciate vuote, sono quella dell'utente.")));
    m_compliant = new QCheckBox(QStringLiteral("Registro conforme al &DPR 445/2000"));
    m_compliant->setObjectName(QStringLiteral("compliantRegister"));
    createForm->addRow(m_compliant);
    auto* compliantExplained = new QLabel(QStringLiteral("Le registrazioni non si eliminano ma si annullano, con il motivo; numero e data "
                                                         "non si modificano e ogni modifica resta nello storico; la numerazione "
                                                         "riparte da 1 ogni anno (0000001/2027)."));
    compliantExplained->setWordWrap(true);
    createForm->addRow(compliantExplained);
    layout->addWidget(m_createFields);

    m_bring = new QRadioButton(QStringLiteral("&Portare qui un archivio esistente (Protocollo.xls e la sua cartella Prot)"));
    m_bring->setObjectName(QStringLiteral("bringArchive"));
    layout->addWidget(m_bring);
    m_bringFields = new QWidget;
    auto* bringRow = new QHBoxLayout(m_bringFields);
    m_file = new QLineEdit;
    m_file->setObjectName(QStringLiteral("archiveFile"));
    // Read-only: the path comes only from the Sfoglia file dialog, so bring() sees either an empty
    // text or a file picked there.
    m_file->setReadOnly(true);
    auto* fileLabel = new QLabel(QStringLiteral("File:"));
    fileLabel->setBuddy(m_file);
    auto* browse = new QPushButton(QStringLiteral("&Sfoglia..."));
    browse->setObjectName(QStringLiteral("browse"));
    bringRow->addWidget(fileLabel);
    bringRow->addWidget(m_file, 1);
    bringRow->addWidget(browse);
    layout->addWidget(m_bringFields);
    layout->addWidget(new QLabel(QStringLiteral("Il file e gli allegati vengono copiati: gli originali restano dove sono.")));

    m_connect = new QRadioButton(QStringLiteral("C&ollegarsi a un archivio condiviso"));
    m_connect->setObjectName(QStringLiteral("connectArchive"));
    layout->addWidget(m_connect);
    m_connectFields = new QWidget;
    auto* connectForm = new QFormLayout(m_connectFields);
    // Plain text fields with an optional starting value; the port and database start filled with
    // 5432 and protocollo, and both can be overwritten.
    const auto lineField = [](const char* name, const QString& text = {}) {
        auto* field = new QLineEdit(text);
        field->setObjectName(QString::fromLatin1(name));
        return field;
    };
    m_server = lineField("server");
    m_port = lineField("port", QStringLiteral("5432"));
    m_database = lineField("database", QStringLiteral("protocollo"));
    m_serverUser = lineField("serverUser");
    m_serverPassword = passwordField("serverPassword");
    addRow(connectForm, QStringLiteral("Se&rver:"), m_server);
    addRow(connectForm, QStringLiteral("Por&ta:"), m_port);
    addRow(connectForm, QStringLiteral("&Database:"), m_database);
    addRow(connectForm, QStringLiteral("&Utente del server:"), m_serverUser);
    addRow(connectForm, QStringLiteral("Pass&word del server:"), m_serverPassword);
    auto* kept = new QLabel(QStringLiteral("La password del server resta nel file delle password di PostgreSQL (~/.pgpass), "
                                           "leggibile solo dall'utente; poi si entra con il proprio nome utente del programma."));
    kept->setWordWrap(true);
    connectForm->addRow(kept);
    layout->addWidget(m_connectFields);

    auto* buttons = new QDialogButtonBox;
    auto* proceedButton = buttons->addButton(QStringLiteral("&Continua"), QDialogButtonBox::AcceptRole);
    proceedButton->setObjectName(QStringLiteral("proceed"));
    proceedButton->setDefault(true);
    proceedButton->setDefault(true);
    auto* quit = buttons->addButton(QStringLiteral("&Esci"), QDialogButtonBox::RejectRole);
    quit->setObjectName(QStringLiteral("quit"));
    layout->addWidget(buttons);

    // Only the first and third radio buttons are connected. The three are auto-exclusive children
    // of the dialog, so checking the second unchecks whichever other was checked, and that
    // button's toggled signal still calls showChoice.
    connect(m_create, &QRadioButton::toggled, this, &FirstStart::showChoice);
    connect(m_connect, &QRadioButton::toggled, this, &FirstStart::showChoice);
    connect(browse, &QPushButton::clicked, this, &FirstStart::chooseFile);
    connect(proceedButton, &QPushButton::clicked, this, &FirstStart::proceed);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    // Runs once so that the enabled group matches the preselected choice before the dialog is
    // shown.
    showChoice();
}

QString FirstStart::firstUser() const
{
    // The typed login is reported only for a created archive; for a brought or connected one it is
    // empty even if the field was filled.
    return m_create->isChecked() ? m_login->text() : QString();
}

void FirstStart::showChoice()
{
    // Disabling rather than hiding keeps the dialog's layout fixed while only the chosen group is
    // editable.
    m_createFields->setEnabled(m_create->isChecked());
    m_bringFields->setEnabled(m_bring->isChecked());
    m_connectFields->setEnabled(m_connect->isChecked());
}

void FirstStart::chooseFile()
{
    // Starts in the home folder; a cancelled dialog returns an empty name, which leaves the
    // previous choice in the field.
    const QString file = m_dialogs.openFileName(this, QStringLiteral("Scegli il file Protocollo.xls"), QDir::homePath(),
                                                QStringLiteral("Cartelle di lavoro di Excel 97-2003 (*.xls *.XLS)"));
    if (!file.isEmpty())
        m_file->setText(file);
}

void FirstStart::proceed()
{
    // Exactly one radio button is checked, so the nested conditional runs one action; accept()
    // closes the dialog only on its true result.
    if (m_create->isChecked() ? create() : m_bring->isChecked() ? bring() : connectToServer())
        accept();
}

bool FirstStart::create()
{
    // Login and password are both required; focus goes to the first empty one of the two, which is
    // the login when both are empty.
    if (m_login->text().isEmpty() || m_password->text().isEmpty()) {
        m_dialogs.message(this, kProductName, QStringLiteral("ERRORE: Occorre scrivere il nome utente e la password."),
                          MessageIcon::Information);
        (m_login->text().isEmpty() ? m_login : m_password)->setFocus();
        return false;
    }
    if (m_password->text() != m_repeated->text()) {
        m_dialogs.message(this, kProductName, QStringLiteral("ERRORE: Le due password scritte non sono uguali."),
                          MessageIcon::Information);
        // Only the repeated field is cleared, so the user retypes just the confirmation against
        // the password already entered.
        m_repeated->clear();
        m_repeated->setFocus();
        return false;
    }
    // The folder is created with the first user, the two further passwords and the
    // compliant-register choice. The result is either the created path or an error, which
    // sessionErrorText turns into Italian text.
    auto created = store::createArchiveFolder(m_folder, m_login->text(), m_password->text(),
                                              {m_areaPassword->text(), m_excelPassword->text()}, m_compliant->isChecked());
    if (!created) {
        m_dialogs.message(this, kProductName, QStringLiteral("ERRORE: ") + store::sessionErrorText(created.error()), MessageIcon::Stop);
        return false;
    }
    m_dialogs.message(this, kProductName,
                      QStringLiteral("Il nuovo archivio è pronto in %1.\nSi entra con l'utente %2 e la sua password.")
                          .arg(QDir::toNativeSeparators(*created), m_login->text()),
                      MessageIcon::Information);
    return true;
}

bool FirstStart::bring()
{
    if (m_file->text().isEmpty()) {
        m_dialogs.message(this, kProductName, QStringLiteral("ERRORE: Occorre scegliere il file Protocollo.xls da portare."),
                          MessageIcon::Information);
        return false;
    }
    // An empty cancel text gives a dialog without a cancel button, so the copy cannot be
    // interrupted. The range starts at 0..1 and is replaced by the total that the copy reports.
    QProgressDialog progress(QStringLiteral("Copia dell'archivio e degli allegati..."), QString(), 0, 1, this);
    progress.setWindowTitle(kProductName);
    progress.setWindowModality(Qt::WindowModal);
    // The progress dialog appears only if the copy lasts longer than half a second, so a small
    // archive copies without a flashing dialog.
    progress.setMinimumDuration(500);
    auto brought = store::bringArchive(m_file->text(), m_folder, [&](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        // Repaints the progress while the copy runs in this thread, but excludes user input so
        // that no button of the dialog can be pressed mid-copy.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // Hides the progress before any message box, so the result message is not stacked under it.
    progress.reset();
    if (!brought) {
        m_dialogs.message(this, kProductName,
                          QStringLiteral("ERRORE: L'archivio non è stato portato.\n") + store::sessionErrorText(brought.error()),
                          MessageIcon::Stop);
        return false;
    }
    m_dialogs.message(this, kProductName,
                      QStringLiteral("L'archivio è stato copiato in %1; l'originale resta dove si trovava.")
                          .arg(QDir::toNativeSeparators(*brought)),
                      MessageIcon::Information);
    return true;
}

bool FirstStart::connectToServer()
{
    bool portIsNumber = false;
    // The port is trimmed before conversion: " 5432 " gives 5432, while "abc", "0" or "70000" fail
    // the check below.
    const int port = m_port->text().trimmed().toInt(&portIsNumber);
    if (m_server->text().trimmed().isEmpty() || m_database->text().trimmed().isEmpty() || m_serverUser->text().trimmed().isEmpty()
        || !portIsNumber || port < 1 || port > 65535) {
        m_dialogs.message(this, kProductName,
                          QStringLiteral("ERRORE: Occorre scrivere il server, la porta (un numero), il database e l'utente del server."),
                          MessageIcon::Information);
        return false;
    }
    // Host, database and user are kept trimmed, the same values that were just checked as
    // non-empty.
    const SharedArchiveAddress address{m_server->text().trimmed(), port, m_database->text().trimmed(), m_serverUser->text().trimmed()};
    QString error;
    // The password is written to the password file only when one was typed; with the field empty
    // nothing is written and the connection is tried as it stands.
    if (!m_serverPassword->text().isEmpty() && !keepServerPassword(address, m_serverPassword->text(), error)) {
        m_dialogs.message(this, kProductName, QStringLiteral("ERRORE: La password del server non si è potuta conservare: %1").arg(error),
                          MessageIcon::Stop);
        return false;
    }
    // The address carries no password, so the URI used to connect is also the one handed back
    // through sharedArchive().
    const QString uri = address.uri();
    auto database = archive::Database::connect(uri, error);
    // One error string collects the reason from keepServerPassword, connect or openArchive,
    // whichever failed; openArchive is tried only on a connection that exists.
    if (!database || !archive::DatabaseArchive::openArchive(*database, error)) {
        m_dialogs.message(this, kProductName, QStringLiteral("ERRORE: Impossibile collegarsi all'archivio condiviso.\n%1").arg(error),
                          MessageIcon::Stop);
        return false;
    }
    // Set only after a successful connection and opening, so sharedArchive() stays empty whenever
    // the dialog ends any other way.
    m_sharedArchive = uri;
    m_dialogs.message(this, kProductName,
                      QStringLiteral("Collegato all'archivio condiviso %1 su %2.\nSi entra con il proprio nome utente del programma.")
                          .arg(address.database, address.host),
                      MessageIcon::Information);
    return true;
}

} // namespace quadrilo
