/*
 * Runs the program's main window. It builds the register, contacts, settings, print and users
 * panels around one shared PanelContext, plus a top bar with the logo, the guide button and the
 * clock, and a menu whose commands switch screens. Screens are numbered frames 1 to 8 that each
 * command shows or hides through showAndHide, and the panels' exit buttons are wired back here for
 * the same switching, clearing or saving. A one-second timer keeps the clock, and Form_Activate
 * refills the lists on the first showing and whenever the window comes back from one of the
 * program's other windows. The program ends only through endProgram, called by the exit command or
 * left to the workbook window.
 */
#include "app/Form1.h"

#include "app/Form4.h"
#include "app/Logo.h"
#include "contacts/ContactPanel.h"
#include "contacts/ContactPicker.h"
#include "printing/ContactListPrinting.h"
#include "printing/DailyRegisterWindow.h"
#include "printing/RecordHistoryWindow.h"
#include "printing/Barcode.h"
#include "printing/LabelPrinting.h"
#include "printing/PrintPanel.h"
#include "printing/PrinterWindow.h"
#include "printing/Receipt.h"
#include "printing/YearSummaryPrint.h"
#include "register/ClearFields.h"
#include "register/Protocols.h"
#include "scan/Attachments.h"
#include "scan/ScanWindows.h"
#include "register/CounterSettings.h"
#include "register/ProtocolPanel.h"
#include "settings/LookupLists.h"
#include "settings/SettingsPanel.h"
#include "settings/UsersPanel.h"
#include "settings/WorkbookWindow.h"
#include "store/ErrorText.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quadrilo {

namespace layout = store::layout;
using layout::RegisterKind;

namespace {

// A label that reports presses of any mouse button.
class PressableLabel final : public QLabel {
public:
    // Called after the base handling, for any mouse button; an unset callback makes the label
    // behave like a plain one.
    std::function<void()> pressed;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QLabel::mousePressEvent(event);
        if (pressed)
            pressed();
    }
};

QAction* makeAction(QObject* parent, const char* name, const QString& caption)
{
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

// m_context is built from m_setup's members after the move, so it refers to the setup this window
// owns, not to the argument.
Form1::Form1(Form1Setup setup, QWidget* parent)
    : QMainWindow(parent)
    , m_setup(std::move(setup))
    , m_context{m_setup.session, m_setup.dialogs, m_setup.desktop, m_setup.clock, m_setup.printers, m_setup.programFolder,
                m_setup.loggedInUser, {}, {}, {}, {}}
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quadrilo versione 3.2 - Release del 4-8-2009"));
    m_context.clearFields = [this] { ClearFields(); };
    // On the shared archive every command is committed as it is done.
    m_context.saveWorkbook = [this] { return m_context.onSharedArchive() || SaveWorkbook(); };
    // The shared-archive parts are filled in only when the setup holds a database.
    if (m_setup.database)
        m_context.parts = sharedArchiveParts(*m_setup.database);
    m_context.lookupListsChanged = [this] { fillEntryLists(); };

    m_protocol = new protocol::ProtocolPanel(m_context);
    m_picker = new contacts::ContactPicker(m_context);
    m_protocol->setContactPicker(m_picker);
    m_contacts = new contacts::ContactPanel(m_context);
    m_settings = new settings::SettingsPanel(m_context);
    // The counter settings work on the protocol panel's registers, so the protocol panel must
    // exist before the settings panel receives this section.
    m_settings->setUtilitySection(new protocol::CounterSettings(m_context, m_protocol->registers()));
    m_print = new printing::PrintPanel;
    m_users = new settings::UsersPanel(m_context);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(buildTopBar());
    // Every panel gets the same stretch, so the visible ones share the height; when all are
    // hidden, the trailing stretch keeps the top bar at the top.
    for (QWidget* panel : std::initializer_list<QWidget*>{m_protocol, m_contacts, m_settings, m_print, m_users})
        layout->addWidget(panel, 1);
    layout->addStretch(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(central);
    setCentralWidget(scroll);
    buildMenu();

    connect(m_protocol->exitButton(), &QPushButton::clicked, this, &Form1::Command20_Click);
    connect(m_protocol->newContactButton(), &QPushButton::clicked, this, &Form1::Command15_Click);
    connect(m_protocol->labelButton(), &QPushButton::clicked, this, &Form1::Command21_Click);
    // The record's number is passed as text in the register's numbering, yearly for a compliant
    // register; with no record shown the window gets nullopt.
    connect(m_protocol->historyButton(), &QPushButton::clicked, this, [this] {
        // A record chosen: its history; none: the whole register's.
        const auto shown = m_protocol->shownProtocol();
        const bool yearly = m_context.records().compliantRegister();
        printing::RecordHistoryWindow window(
            m_context, shown ? std::optional(std::pair(shown->id.kind, archive::numberText(shown->fields, yearly))) : std::nullopt, this);
        window.exec();
    });
    connect(m_protocol->receiptButton(), &QPushButton::clicked, this,
            [this] { printing::makeReceipt(m_context, this, m_protocol->shownProtocol()); });
    connect(m_protocol->scanButton(), &QPushButton::clicked, this, &Form1::Command50_Click);
    connect(m_protocol->attachmentsButton(), &QPushButton::clicked, this, &Form1::Command51_Click);
    connect(m_protocol->attachFileButton(), &QPushButton::clicked, this, &Form1::Command52_Click);
    connect(m_protocol->selectContactButton(), &QPushButton::clicked, m_picker, &contacts::ContactPicker::open);
    connect(m_picker, &contacts::ContactPicker::contactChosen, m_protocol, &protocol::ProtocolPanel::setCorrespondent);
    connect(m_picker->exitButton(), &QPushButton::clicked, this, &Form1::Command6_Click);
    // Taking a contact closes the picker through the same handler as its exit button, then moves
    // focus on to the subject field.
    connect(m_picker, &contacts::ContactPicker::contactTaken, this, [this] {
        Command6_Click();
        m_protocol->focusSubject();
    });
    connect(m_contacts->exitButton(), &QPushButton::clicked, this, &Form1::Command12_Click);
    connect(m_contacts->printButton(), &QPushButton::clicked, this, &Form1::Command72_Click);
    connect(m_settings->exitButton(), &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(m_print->exitButton(), &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(m_print, &printing::PrintPanel::printRequested, this, &Form1::openPrinterWindow);
    connect(m_print->dailyRegisterButton(), &QPushButton::clicked, this, [this] {
        printing::DailyRegisterWindow window(m_context, this);
        window.exec();
    });
    connect(m_print->yearSummaryButton(), &QPushButton::clicked, this, [this] { printing::makeYearSummary(m_context, this); });
    connect(m_settings->printButton(), &QPushButton::clicked, this, [this] { openPrinterWindow(printing::ListCode::Lists); });
    // The workbook window shows Protocollo.xls: the shared archive has none.
    if (m_context.onSharedArchive())
        holdBackOnSharedArchive(*findChild<QAction*>(QStringLiteral("MnExcel")));

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer2"));
    // Ticks once a second; calling the handler right away fills the clock before the first tick.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &Form1::Timer2_Timer);
    m_timer->start();
    Timer2_Timer();

    // The notes window is watched like the other companion windows, so returning from it refreshes
    // the lists too.
    addCompanionWindow(&m_setup.notesWindow);

    // Form_Load: only the menu, the clock and the logo show.
    showAndHide({}, {1, 3, 4, 5, 7});
    // The whole screen: the register list takes all the height left.
    if (const QScreen* shown = screen())
        resize(shown->availableGeometry().size());
}

Form1::~Form1()
{
    // These two windows are made without a parent, so the main window deletes them itself;
    // deleting a null pointer does nothing when they were never opened.
    delete m_printerWindow;
    delete m_scannerWindow;
}

QWidget* Form1::buildTopBar()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* logo = new PressableLabel;
    logo->setObjectName(QStringLiteral("Image1"));
    // The logo is drawn at 40 pixels, and pressing it opens the product page through
    // Image1_MouseDown.
    logo->setPixmap(drawLogo(40));
    logo->setToolTip(kProductWebPage);
    logo->setAccessibleName(QStringLiteral("Quadrilo: pagina web"));
    logo->pressed = [this] { Image1_MouseDown(); };
    m_logo = logo;
    auto* info = new QLabel(QStringLiteral("Registro di protocollo della corrispondenza in Entrata e in Uscita"));
    auto* guide = new QPushButton(QStringLiteral("Istruzioni"));
    guide->setObjectName(QStringLiteral("Command4"));
    connect(guide, &QPushButton::clicked, this, &Form1::MnIstruzioni_Click);
    m_clock = new QLineEdit;
    m_clock->setObjectName(QStringLiteral("Text9"));
    m_clock->setReadOnly(true);
    m_clock->setFocusPolicy(Qt::NoFocus);
    m_clock->setAccessibleName(QStringLiteral("Ora e data"));
    // The width fits a sample of the clock text plus 16 pixels, so changing the format in
    // Timer2_Timer may need this sample changed too.
    m_clock->setMinimumWidth(m_clock->fontMetrics().horizontalAdvance(QStringLiteral("Ore...00:00:00    00/00/0000")) + 16);
    row->addWidget(m_logo);
    row->addWidget(info, 1);
    row->addWidget(guide);
    row->addWidget(m_clock);
    return bar;
}

void Form1::buildMenu()
{
    QMenuBar* bar = menuBar();
    QMenu* registers = bar->addMenu(kProductName);
    registers->setObjectName(QStringLiteral("MenuPratiche"));
    QAction* entrata = makeAction(this, "MenuClienti", QStringLiteral("Gestione &in Entrata"));
    QAction* uscita = makeAction(this, "MenuArchiviazione", QStringLiteral("Gestione &in Uscita"));
    registers->addAction(entrata);
    registers->addAction(uscita);
    connect(entrata, &QAction::triggered, this, [this] { openRegister(RegisterKind::Entrata); });
    connect(uscita, &QAction::triggered, this, [this] { openRegister(RegisterKind::Uscita); });

    struct Entry {
        const char* name;
        const char* caption;
        // Each entry holds a pointer to a member handler, so the loop connects every menu-bar
        // command without a lambda for each one.
        void (Form1::*handler)();
    };
    const Entry entries[] = {
        {"MnContatti", "&Gestione Contatti", &Form1::MnContatti_Click},
        {"MnCoopertina", "&Stampe", &Form1::MnCoopertina_Click},
        {"MnImpostazioni", "&Impostazioni", &Form1::MnImpostazioni_Click},
        {"MnUtente", "&Utenti/Password", &Form1::MnUtente_Click},
        {"MnIstruzioni", "&Istruzioni", &Form1::MnIstruzioni_Click},
        {"Norme", "&Norme di Utilizzo", &Form1::Norme_Click},
        {"MnExcel", "&Excel", &Form1::MnExcel_Click},
        {"MenuEsci", "&Esci dal programma", &Form1::MenuEsci_Click},
    };
    // These commands go straight onto the menu bar as actions; only the two registers sit under
    // the product-name menu.
    for (const Entry& entry : entries) {
        QAction* action = makeAction(this, entry.name, QString::fromUtf8(entry.caption));
        bar->addAction(action);
        connect(action, &QAction::triggered, this, entry.handler);
    }
    // A letter that several captions share (E: Elimina, Esci, Excel, Esci dal
    // programma) moves from one to the next; the menu bar would run its entry
    // on its turn, the exit among them.
    bar->installEventFilter(this);
}

QWidget* Form1::frame(int number) const
{
    // Frames 2 and 6 are parts of the protocol panel, so hiding frame 1 hides them with it; any
    // number outside 1..8 gives null.
    switch (number) {
    case 1: return m_protocol;
    case 2: return m_protocol->calendarFrame();
    case 3: return m_contacts;
    case 4: return m_settings;
    case 5: return m_print;
    case 6: return m_protocol->commandFrame();
    case 7: return m_users;
    case 8: return m_picker;
    }
    return nullptr;
}

void Form1::showAndHide(std::initializer_list<int> shown, std::initializer_list<int> hidden)
{
    // Every number must be from 1 to 8, because frame() gives null otherwise and the result is
    // dereferenced here; shown frames are handled first, then hidden ones.
    for (int number : shown)
        frame(number)->show();
    for (int number : hidden)
        frame(number)->hide();
}

void Form1::addCompanionWindow(QWidget* window)
{
    // Through eventFilter, the activation of any of these windows is remembered, so coming back to
    // the main window triggers Form_Activate.
    window->installEventFilter(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // On the menu bar only ambiguous shortcut events are swallowed and every other event goes on
    // as usual; this branch also skips the base filter for the menu bar.
    if (watched == menuBar())
        return event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->isAmbiguous();
    // Any other watched widget is a companion window, and its activation sets the flag that
    // event() reads.
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType())
        m_companionWasActive = true;
    return QMainWindow::eventFilter(watched, event);
}

bool Form1::event(QEvent* event)
{
    // The base handling runs first, so the window is already shown or active when the lists are
    // refilled.
    const bool handled = QMainWindow::event(event);
    // The first showing, and coming back from another window of the program;
    // message boxes and input boxes do not count.
    const bool firstShow = event->type() == QEvent::Show && !m_activated;
    const bool back = event->type() == QEvent::WindowActivate && m_companionWasActive;
    // Once the exit or the switch to the workbook window has set m_ended, no refill happens;
    // clearing the flag makes one return trigger exactly one refill.
    if (!m_ended && (firstShow || back)) {
        m_activated = true;
        m_companionWasActive = false;
        Form_Activate();
    }
    return handled;
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closing from the window frame is refused; ending goes through MenuEsci_Click, which saves
    // first, or through the workbook window.
    event->ignore();
}

void Form1::Form_Activate()
{
    namespace varie = layout::varie;
    // The settings panel's selectors are filled first, then the contact list, then the entry
    // combos of the protocol and contacts panels through fillEntryLists.
    settings::fillLookupList(m_context.lists(), varie::kDocumentTypes, *m_settings->selector(varie::kDocumentTypes));
    settings::fillLookupList(m_context.lists(), varie::kCorrespondenceTypes, *m_settings->selector(varie::kCorrespondenceTypes));
    settings::fillLookupList(m_context.lists(), varie::kSectors, *m_settings->selector(varie::kSectors));
    settings::fillLookupList(m_context.lists(), varie::kAssignees, *m_settings->selector(varie::kAssignees));
    m_contacts->fillContactList();
    settings::fillLookupList(m_context.lists(), varie::kContactTypes, *m_settings->selector(varie::kContactTypes));
    fillEntryLists();

    // The calendar starts on today's date from the program's clock and stays hidden until asked
    // for.
    m_protocol->calendar()->setSelectedDate(m_context.clock.now().date());
    m_protocol->calendar()->hide();

    m_contacts->ensureContactCounter();
    m_contacts->showContactCounter();

    // Only the workbook has sheets to prepare; on the shared archive this step is skipped.
    if (!m_context.onSharedArchive())
        layout::prepareSheets(m_context.workbook());
    m_users->showOwnerData();
    // The register list starts empty on every activation, so a list shown before leaving for
    // another window is not kept.
    m_protocol->registerList().clear();
}

void Form1::fillEntryLists()
{
    namespace varie = layout::varie;
    // Called from Form_Activate, on each lookup-list change through m_context.lookupListsChanged,
    // and when a register is opened on the shared archive.
    settings::fillLookupList(m_context.lists(), varie::kDocumentTypes, *m_protocol->documentTypeCombo());
    settings::fillLookupList(m_context.lists(), varie::kCorrespondenceTypes, *m_protocol->correspondenceTypeCombo());
    settings::fillLookupList(m_context.lists(), varie::kSectors, *m_protocol->sectorCombo());
    settings::fillLookupList(m_context.lists(), varie::kAssignees, *m_protocol->assigneeCombo());
    settings::fillLookupList(m_context.lists(), varie::kContactTypes, *m_contacts->contactTypeCombo());
}

void Form1::ClearFields()
{
    protocol::clearEveryField(*this);
    Timer2_Timer();  // the clock is a text box too: no blank second
    // The contact counter and the next protocol number are shown again after every clearing.
    m_contacts->showContactCounter();
    m_protocol->showNextNumber();
}

bool Form1::SaveWorkbook()
{
    return saveWorkbook(*m_context.session, m_context.dialogs, this);
}

void Form1::openRegister(RegisterKind kind)
{
    // Shows the protocol panel and its command frame and hides every other frame, the calendar
    // included.
    showAndHide({1, 6}, {2, 3, 4, 5, 7, 8});
    // Another desk may have added to the lists since.
    if (m_context.onSharedArchive())
        fillEntryLists();
    m_protocol->openRegister(kind);
    m_contacts->fillContactList();
}

void Form1::MnContatti_Click()
{
    showAndHide({3}, {1, 2, 8, 5, 4, 7});
    m_contacts->fillContactList();
}

void Form1::MnCoopertina_Click()
{
    showAndHide({5}, {1, 3, 4, 7, 2, 8});
}

void Form1::MnImpostazioni_Click()
{
    showAndHide({4}, {8, 1, 3, 5, 7, 2});
    m_settings->openEditBoxes();
}

void Form1::MnUtente_Click()
{
    // Every frame other than the users panel's is hidden; opening the area is left to the panel
    // itself.
    showAndHide({}, {1, 2, 3, 4, 5, 6, 8});
    m_users->openArea();
}

void Form1::MnExcel_Click()
{
    if (m_context.onSharedArchive())
        return;  // no file to show; the command is off there
    showAndHide({}, {1, 2, 3, 4, 5, 6, 7, 8});
    const QString typed = m_context.dialogs.passwordBox(this, kProductName, QStringLiteral("Digita  la Password  di Accesso"))
                              .value_or(QString());
    // The typed text is compared with the host-password cell of the workbook; on a mismatch the
    // message shows and the main window stays with every frame hidden.
    const auto& cell = layout::kHostPassword;
    const auto sheet = m_context.workbook().sheet(cell.sheet);
    if (typed != (sheet ? sheet->text(cell.row, cell.column) : QString())) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("ERRORE: La Password  di Accesso è ERRATA"),
                                  MessageIcon::Information);
        return;
    }
    // The workbook goes to its own window; the program ends when that closes.
    if (auto entrata = m_context.workbook().sheet(layout::kEntrata)) {
        entrata->activate();
        entrata->select(store::CellRef{1, 1});
    }
    // m_ended stops any later Form_Activate and the timer stops the clock, since this window is
    // hidden from here on.
    m_ended = true;
    m_timer->stop();
    m_setup.notesWindow.hide();
    m_workbookWindow = std::make_unique<settings::WorkbookWindow>(*m_context.session, m_context.dialogs, m_setup.endProgram);
    m_workbookWindow->show();
    hide();
}

void Form1::MnIstruzioni_Click()
{
    // The office's own guide first, then the one installed with the program
    // (share/quadrilo) or built beside it.
    const QString executables = QCoreApplication::applicationDirPath();
    // Tried in this order. QDir::cleanPath later removes the "..", so with executables in /usr/bin
    // the second candidate opens under /usr/share/quadrilo/.
    const QString candidates[] = {QDir(m_context.programFolder).filePath(layout::kGuideFileName),
                                  QDir(executables).filePath(QStringLiteral("../share/quadrilo/") + layout::kGuideFileName),
                                  QDir(executables).filePath(layout::kGuideFileName)};
    const auto found = std::find_if(std::begin(candidates), std::end(candidates), [](const QString& path) { return QFileInfo::exists(path); });
    if (found == std::end(candidates)) {
        m_context.desktop.openDocument(candidates[0]);   // no guide anywhere: nothing to show
        return;
    }
    // A false result from openDocument is reported as a missing PDF reader, with the cleaned path.
    if (!m_context.desktop.openDocument(QDir::cleanPath(*found)))
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral("La guida %1 non si può aprire: su questo computer manca un programma per "
                                                 "leggere i file PDF.")
                                      .arg(QDir::toNativeSeparators(QDir::cleanPath(*found))),
                                  MessageIcon::Information);
}

void Form1::Norme_Click()
{
    // The notes window shows and every frame of the main window is hidden behind it.
    m_setup.notesWindow.showNotes(true);
    showAndHide({}, {2, 3, 4, 5, 1, 7, 8, 6});
}

void Form1::Command20_Click()
{
    // The register's exit hides the protocol panel and its command frame, leaving the bare main
    // window.
    showAndHide({}, {6, 1});
}

void Form1::Command12_Click()
{
    // Leaving contacts clears the chooser and every field, then saves through the context.
    showAndHide({}, {3});
    m_contacts->chooser()->clear();
    ClearFields();
    m_context.saveWorkbook();
}

void Form1::Command2_Click()
{
    // Leaving settings clears the fields and drops any editing under way in the panel.
    showAndHide({}, {4});
    ClearFields();
    m_settings->resetEditing();
}

void Form1::Command5_Click()
{
    showAndHide({}, {5});
    // Leaving prints saves; on the shared archive that save does nothing and reports success.
    m_context.saveWorkbook();
}

void Form1::Command6_Click()
{
    showAndHide({}, {8});
}

void Form1::Command21_Click()
{
    // A record chosen among both registers is labelled as its own register's.
    const auto kind = m_protocol->registerOfShownRecord();
    if (!kind)
        return;
    const protocol::ProtocolRecord record = m_protocol->record();
    archive::Settings& settings = m_context.settings();
    const QString aooCode = settings.text(layout::kOwnerAooCode);
    // The label number follows yearly numbering when the registers use it; the segnatura is built
    // from the office's AOO code, the record's register, its number and its date.
    printing::LabelFields fields{archive::numberText(record.number, record.date, m_protocol->registers().yearlyNumbering()),
                                 record.date,
                                 record.correspondent,
                                 record.sector,
                                 record.assignee,
                                 printing::segnatura(aooCode, *kind, record.number, record.date)};
    // A cancelled record gets the cancelled mark after its number on the label.
    if (const auto shown = m_protocol->shownProtocol(); shown && shown->cancellation)
        fields.number += QLatin1Char(' ') + archive::kCancelledMark;
    // On an A4 sheet of labels: where, the next free one proposed (a label
    // missing a field is refused before).
    std::optional<printing::LabelSlot> slot;
    // A slot is asked for only when a label sheet is set and no field is missing; otherwise the
    // slot stays empty and printProtocolLabel handles the label, reporting any missing field.
    if (const auto sheet = printing::labelSheetOf(settings.text(layout::kLabelSheet)); sheet && printing::hasEveryLabelField(fields)) {
        bool kept = false;
        int next = settings.text(layout::kNextLabel).toInt(&kept);
        // The stored next label falls back to 1 when it is not a number or is out of range: on a
        // sheet of 24, a stored 25 proposes 1.
        if (!kept || next < 1 || next > sheet->count())
            next = 1;
        const auto typed = m_context.dialogs.inputBox(
            this, kProductName,
            QStringLiteral("Posizione dell'etichetta sul foglio A4 di %1 etichette (da 1 a %1, da sinistra a destra e dall'alto in basso):")
                .arg(sheet->count()),
            QString::number(next));
        // Cancelling the input box prints nothing.
        if (!typed)
            return;
        bool isNumber = false;
        const int position = typed->trimmed().toInt(&isNumber);
        // The typed position must be a whole number within the sheet: on a sheet of 24, 0 or 25 is
        // refused and nothing is printed.
        if (!isNumber || position < 1 || position > sheet->count()) {
            m_context.dialogs.message(this, kProductName, QStringLiteral("ERRORE: La posizione deve essere un numero da 1 a %1.").arg(sheet->count()),
                                      MessageIcon::Stop);
            return;
        }
        slot = printing::LabelSlot{*sheet, position};
    }
    const auto outcome = printing::printProtocolLabel(m_context, this, *kind, fields, slot);
    // A missing field moves focus to the date field of the protocol panel.
    if (outcome == printing::LabelOutcome::MissingField)
        m_protocol->focusDate();
    QString error;
    // The next free label is a convenience: one not kept is proposed again.
    if (outcome == printing::LabelOutcome::Printed && slot)
        settings.setNumber(layout::kNextLabel, slot->position + 1, error);
}

void Form1::Command72_Click()
{
    // After the pages are offered the printer window goes, if it is loaded.
    if (printing::printContactList(m_context, this) && m_printerWindow)
        m_printerWindow->hide();
}

bool Form1::hasProtocolForDocument()
{
    const protocol::ProtocolRecord record = m_protocol->record();
    // A document can be linked only to a record that has both a number and a correspondent;
    // otherwise the message is shown and false is returned.
    if (!record.number.isEmpty() && !record.correspondent.isEmpty())
        return true;
    m_context.dialogs.message(
        this, QStringLiteral("Scanner"),
        QStringLiteral("ERRORE : Il documento deve essere associato ad un Protocollo ed a un Contatto/Mittente/Destinatario "),
        MessageIcon::Information);
    return false;
}

void Form1::Command50_Click()
{
    if (!hasProtocolForDocument())
        return;
    // The scanner window is made once and reused; each line it reports is appended to the note in
    // the protocol panel.
    if (!m_scannerWindow) {
        m_scannerWindow = new scan::Form5(m_context, m_setup.scanner,
                                          [this](const QString& line) { m_protocol->appendToNote(line); });
        addCompanionWindow(m_scannerWindow);
    }
    m_scannerWindow->open();
}

void Form1::Command51_Click()
{
    // One at a time, for the record shown now.
    if (m_attachmentsWindow)
        m_attachmentsWindow->close();
    const auto shown = m_protocol->shownProtocol();
    // A receipt base name is looked up only for a shown Entrata record; for Uscita or no record
    // the viewer gets an empty name.
    const QString receipts = shown && shown->id.kind == layout::RegisterKind::Entrata
        ? printing::receiptBaseName(shown->fields, m_context.records().compliantRegister())
        : QString();
    auto* viewer = new scan::Form3(m_context, m_protocol->record().note, receipts);
    m_attachmentsWindow = viewer;
    addCompanionWindow(viewer);
    viewer->show();
}

void Form1::Command52_Click()
{
    if (!hasProtocolForDocument())
        return;
    // An empty name means no file was attached, so the note stays unchanged.
    const QString name = scan::attachExistingFile(m_context, this);
    if (name.isEmpty())
        return;
    m_protocol->appendToNote(scan::attachmentLine(name));
    // Its fingerprint, as a message's files have theirs: the viewer then tells a changed copy.
    if (const auto fingerprint = m_context.attachments().fingerprint(name))
        m_protocol->appendToNote(store::fingerprintLine(*fingerprint));
}

void Form1::Command15_Click()
{
    // A new contact started from the register: the contacts panel replaces the protocol panel.
    showAndHide({3}, {1});
}

void Form1::openPrinterWindow(printing::ListCode code)
{
    // Made once and reused for every list code, and registered so that returning from it refreshes
    // the lists.
    if (!m_printerWindow) {
        m_printerWindow = new printing::PrinterWindow(m_context);
        addCompanionWindow(m_printerWindow);
    }
    m_printerWindow->openFor(code);
}

void Form1::Timer2_Timer()
{
    const QDateTime now = m_context.clock.now();
    // The text is "Ore..." with the time, four spaces and the date, the form that the width in
    // buildTopBar was sized for.
    m_clock->setText(QStringLiteral("Ore...") + now.toString(kTimeFormat) + QStringLiteral("    ")
                     + now.toString(kDateFormat));
}

void Form1::Image1_MouseDown()
{
    // A plain box frame marks the logo as pressed before the web page opens.
    m_logo->setFrameShape(QFrame::Box);
    m_logo->setFrameShadow(QFrame::Plain);
    m_context.desktop.openWebPage(kProductWebPage);
}

void Form1::takeMessages(const QStringList& paths)
{
    // A register already open stays; its form is taken care of by the panel.
    if (!m_protocol->isVisible() || !m_protocol->registerInUse())
        openRegister(RegisterKind::Entrata);
    m_protocol->takeMessageFiles(paths, true);
}

void Form1::MenuEsci_Click()
{
    m_setup.notesWindow.hide();
    // On the shared archive each command has already been committed, so ending needs no save.
    if (m_context.onSharedArchive()) {
        m_ended = true;
        m_timer->stop();
        m_setup.endProgram();
        return;
    }
    store::WorkbookSession& session = *m_context.session;
    // The workbook is saved before closing; a failed save asks whether to quit anyway, with No as
    // the default, and a No leaves the program running.
    auto saved = session.save();
    if (!saved) {
        // Ending now would lose what the save did not write: the user decides.
        const QString question = QStringLiteral("ERRORE: ") + store::sessionErrorText(saved.error())
            + QStringLiteral("\n\nUscire comunque dal programma? Le modifiche non salvate andranno perse.");
        if (!m_context.dialogs.askYesNo(this, kProductName, question, MessageIcon::Stop, DefaultAnswer::No))
            return;
    } else if (!saved->keptOriginal.isEmpty()) {
        // A save that kept the original file reports it together with the dropped content, and the
        // program then ends as usual.
        m_context.dialogs.message(this, kProductName,
                                  store::keptOriginalText(session.droppedContent(), saved->keptOriginal),
                                  MessageIcon::Information);
    }
    // The session is closed only after the save or the user's consent; m_ended and the stopped
    // timer keep the window from refilling or ticking before endProgram.
    session.close();
    m_ended = true;
    m_timer->stop();
    m_setup.endProgram();
}

} // namespace quadrilo
