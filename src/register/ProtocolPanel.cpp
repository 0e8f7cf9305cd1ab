/*
 * The panel where protocols of the Entrata or Uscita register are typed, listed, searched,
 * changed, cancelled or removed, and filled from saved e-mail or PEC messages. The constructor
 * picks a RegisterStore and builds the fields, the commands, the search row and a list over the
 * store's listing model. The register in use is the text of a hidden label, "1" or "2", which
 * registerInUse reads; most commands and the message intake return at once while it is empty. A
 * row chosen in the list sets either m_loaded (the current archive) or m_closedShown (a closed
 * year read from Archivio), and each command that writes reads the loaded record again with its
 * version before storing. Messages dropped or chosen wait in m_queuedMail and fill the form one at
 * a time as m_pendingMail, whose files are kept only after the save that registers the protocol.
 */
#include "register/ProtocolPanel.h"

#include "register/ClearFields.h"
#include "register/SharedRegisterStore.h"
#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "desktop/Controls.h"
#include "desktop/NameCompleter.h"
#include "mail/Message.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"
#include "xls/Reader.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QWidgetAction>
#include <QToolButton>
#include <QScrollBar>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUuid>
#include <QVBoxLayout>

namespace quadrilo::protocol {

namespace {

// The fields as the legal register compares them.
archive::Fields archiveFields(const ProtocolRecord& record)
{
    // The order is that of archive::Field: reasonForChange compares typed[i] with before.fields[i]
    // for each index, so a field moved here would be compared with a different stored field.
    return {record.number,        record.date,    record.correspondenceType, record.documentType,
            record.documentDate,  record.correspondent, record.subject,     record.note,
            record.attachments,   record.sector,  record.assignee};
}

// Whether a field as typed holds what the record holds: dates compare as
// dates ("7/12/2026" is "07/12/2026"), the rest as texts.
bool sameValue(archive::Field field, const QString& typed, const QString& stored, QDate today)
{
    // Both texts must parse for the date comparison to apply: "7/12/2026" against "07/12/2026"
    // gives two equal dates, while "abc" against "07/12/2026" falls through to the text comparison
    // and differs.
    if (field == archive::Field::Date || field == archive::Field::DocumentDate) {
        const auto a = store::parseItalianDate(typed, today);
        const auto b = store::parseItalianDate(stored, today);
        if (a && b)
            return *a == *b;
    }
    return typed == stored;
}

} // namespace

namespace layout = store::layout;

namespace {

// The width the number field allows by default; showNextNumber widens it only for a longer next
// number.
constexpr int kNumberDigits = 5;

// Any kind other than Entrata is named Uscita.
QString entrataOrUscita(RegisterKind kind)
{
    return kind == RegisterKind::Entrata ? QStringLiteral("Entrata") : QStringLiteral("Uscita");
}

} // namespace

// The store is the one handed in, else the shared archive's database when the context is on it,
// else one over the context's workbook; the listing is then taken from whichever store was chosen.
ProtocolPanel::ProtocolPanel(PanelContext& context, std::unique_ptr<RegisterStore> registers, QWidget* parent)
    : QGroupBox(kProductName, parent)
    , m_context(context)
    , m_registers(registers                     ? std::move(registers)
                  : context.onSharedArchive() ? std::make_unique<SharedRegisterStore>(*context.parts.database)
                                              : workbookRegisterStore(context.workbook()))
    , m_listing(m_registers->listing(this))
{
    setObjectName(QStringLiteral("Frame1"));
    auto* layout = new QVBoxLayout(this);

    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("Label36"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // A title 1.3 times the inherited size: a 9-point font becomes 11.7 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_title->setFont(titleFont);
    // Never shown: its text, set by openRegister, is the register in use that registerInUse reads,
    // and stays empty until a register is opened.
    m_mode = new QLabel(this);
    m_mode->setObjectName(QStringLiteral("Label37"));
    m_mode->hide();
    // The cancellation of a record shown stands beside the title, in red.
    m_cancelledNote = new QLabel;
    m_cancelledNote->setObjectName(QStringLiteral("cancelledNote"));
    m_cancelledNote->setStyleSheet(QStringLiteral("QLabel { color: rgb(170, 0, 0); font-weight: bold; }"));
    m_cancelledNote->setWordWrap(true);
    m_cancelledNote->hide();
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_cancelledNote, 1);
    layout->addLayout(titleRow);

    // buildFields must run first: it creates m_sideButtons, which buildCommands fills.
    buildFields(layout);
    buildCommands(layout);

    // Shown only while one of the two date boxes is ticked (datePickerToggled).
    m_calendarFrame = new QGroupBox(QStringLiteral("Calendario"));
    m_calendarFrame->setObjectName(QStringLiteral("Frame2"));
    auto* calendarLayout = new QVBoxLayout(m_calendarFrame);
    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("Calendario"));
    m_calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    calendarLayout->addWidget(m_calendar);
    m_calendarFrame->hide();
    connect(m_pickDate, &QCheckBox::toggled, this, &ProtocolPanel::datePickerToggled);
    connect(m_pickDocumentDate, &QCheckBox::toggled, this, &ProtocolPanel::datePickerToggled);
    connect(m_calendar, &QCalendarWidget::clicked, this, &ProtocolPanel::Calendario_Click);
    // A message dropped anywhere on the panel, fields included, fills the form.
    setAcceptDrops(true);
    // Only the children that exist now and already accept drops are filtered, so their own drop
    // handling does not swallow a dropped message; the list and the search row are built below and
    // are not among them.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(this);
    // Enter on a day picks it too, for the keyboard.
    connect(m_calendar, &QCalendarWidget::activated, this, &ProtocolPanel::Calendario_Click);
    // Left empty here; setContactPicker puts a picker into it, beside the list.
    m_pickerArea = new QVBoxLayout;

    auto* listCaption = new QLabel(QStringLiteral("Lista/ Seleziona  Protocolli"));
    m_list = new QTreeView;
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    // The view never owns its rows: the listing refills this model for each register, search and
    // order.
    m_list->setModel(&m_listing->model());
    listCaption->setBuddy(m_list);
    m_list->setAccessibleName(listCaption->text());
    connect(m_list, &QTreeView::clicked, this, &ProtocolPanel::ListView1_ItemClick);
    // A wider or narrower list takes its columns along, until the user sets them by hand.
    m_list->viewport()->installEventFilter(this);
    // Enter on a row loads it too, for the keyboard.
    connect(m_list, &QTreeView::activated, this, &ProtocolPanel::ListView1_ItemClick);
    layout->addWidget(listCaption);
    layout->addLayout(buildSearch());
    // The calendar and the contact picker open beside the list, which keeps
    // its rows on a small screen, and beside each other.
    auto* listRow = new QHBoxLayout;
    // The list takes the spare width; the calendar keeps its own size and stays at the top.
    listRow->addWidget(m_list, 1);
    listRow->addWidget(m_calendarFrame, 0, Qt::AlignTop);
    listRow->addLayout(m_pickerArea);
    layout->addLayout(listRow, 1);

    // Keyboard order: the fields as a record reads, the number last.
    QWidget* order[] = {m_date, m_correspondenceType, m_documentType, m_documentDate, m_correspondent,
                        m_subject, m_note, m_attachments, m_sector, m_assignee, m_number};
    // Eleven widgets give ten pairs; the last pair sends the assignee to the number.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // The shared archive never closes a year, so its list holds them all.
    if (context.onSharedArchive()) {
        // openClosedYears refuses on the shared archive too, so the box could not tick anyway.
        m_closedYearsBox->setEnabled(false);
        m_closedYearsBox->setToolTip(QStringLiteral("L'archivio condiviso tiene tutti gli anni: l'elenco li mostra già"));
    }
}

void ProtocolPanel::buildFields(QVBoxLayout* layout)
{
    // Read-only: the number comes from the store (showNextNumber) or from the row chosen, never
    // from typing.
    m_number = makeLineEdit("Text1", kNumberDigits, true);
    m_number->setReadOnly(true);
    m_number->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(192, 255, 192); }"));
    m_date = makeLineEdit("Text2", 10, true);
    m_correspondenceType = makeEditableCombo("Combo1");
    m_documentType = makeEditableCombo("Combo2");
    m_documentDate = makeLineEdit("Text3", 10, true);
    m_correspondent = makeLineEdit("Text4", 78, false);
    // Typing a name offers the address book's contacts whose words begin so.
    new NameCompleter(m_correspondent, [this] { return m_context.contacts().names(); });
    m_subject = makeLineEdit("Text5", 100, false);
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("Text6"));
    m_note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_note->setTabChangesFocus(true);
    // Four lines plus 12 pixels: a line spacing of 16 gives a 76-pixel note.
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 4 + 12);
    m_attachments = makeLineEdit("Text70", 10, true);
    m_sector = makeEditableCombo("Combo7");
    m_assignee = makeEditableCombo("Combo8");

    auto* grid = new QGridLayout;
    addCaptionedField(grid, 0, 0, QStringLiteral("Num.Prot."), m_number);
    m_pickDate = new QCheckBox;
    m_pickDate->setObjectName(QStringLiteral("Check1"));
    m_pickDate->setAccessibleName(QStringLiteral("Scegli la data dal calendario"));
    m_pickDocumentDate = new QCheckBox;
    m_pickDocumentDate->setObjectName(QStringLiteral("Check2"));
    m_pickDocumentDate->setAccessibleName(QStringLiteral("Scegli la data del documento dal calendario"));
    // Puts a date's tick box and field in one widget; the caption's buddy is then set to the
    // field, so its mnemonic focuses the field and not the box.
    const auto dateWithPicker = [](QCheckBox* picker, QLineEdit* field) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(picker);
        row->addWidget(field, 1);
        return box;
    };
    addCaptionedField(grid, 0, 1, QStringLiteral("Data"), dateWithPicker(m_pickDate, m_date))->setBuddy(m_date);
    m_date->setAccessibleName(QStringLiteral("Data"));
    addCaptionedField(grid, 0, 2, QStringLiteral("Tipo Corrispondenza"), m_correspondenceType);
    addCaptionedField(grid, 0, 3, QStringLiteral("Tipo Documento"), m_documentType);
    addCaptionedField(grid, 0, 4, QStringLiteral("Data Documento"), dateWithPicker(m_pickDocumentDate, m_documentDate))
        ->setBuddy(m_documentDate);
    m_documentDate->setAccessibleName(QStringLiteral("Data Documento"));
    addCaptionedField(grid, 2, 0, QStringLiteral("Contatto/Mittente/Destinatario"), m_correspondent, 3);
    addCaptionedField(grid, 2, 3, QStringLiteral("Oggetto"), m_subject, 2);
    addCaptionedField(grid, 4, 0, QStringLiteral("Note"), m_note, 4);
    // The second column of buttons beside the note, filled by buildCommands.
    m_sideButtons = new QGridLayout;
    m_sideButtons->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(m_sideButtons, 5, 4);
    addCaptionedField(grid, 6, 0, QStringLiteral("Allegati"), m_attachments);
    addCaptionedField(grid, 6, 1, QStringLiteral("Settore di appartenenza"), m_sector, 2);
    addCaptionedField(grid, 6, 3, QStringLiteral("Assegnata a:"), m_assignee, 2);
    // Only the last three columns share spare width, so the number and date columns keep their
    // width.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
}

void ProtocolPanel::buildCommands(QVBoxLayout* layout)
{
    m_commandFrame = new QWidget;
    m_commandFrame->setObjectName(QStringLiteral("Frame6"));
    auto* row = new QHBoxLayout(m_commandFrame);
    row->setContentsMargins(0, 0, 0, 0);
    m_insert = makeButton("Command16", QStringLiteral("&Protocolla"));
    m_modify = makeButton("Command17", QStringLiteral("&Modifica"));
    m_clear = makeButton("Command18", QStringLiteral("&Pulisci"));
    m_remove = makeButton("Command19", QStringLiteral("&Elimina"));
    m_history = makeButton("cmdStorico", QStringLiteral("S&torico"));
    m_history->setToolTip(QStringLiteral("Le registrazioni, le modifiche e l'annullamento del protocollo scelto"));
    m_label = makeButton("Command21", QStringLiteral("&StampaEtichetta"));
    m_receipt = makeButton("cmdRicevuta", QStringLiteral("&Ricevuta"));
    m_receipt->setToolTip(QStringLiteral("La ricevuta in PDF per chi ha consegnato il documento del protocollo in Entrata scelto"));
    m_exit = makeButton("Command20", QStringLiteral("&Esci"));
    // The buttons stand left to right in the order of this list.
    for (QPushButton* button : {m_insert, m_modify, m_clear, m_remove, m_history, m_label, m_receipt, m_exit})
        row->addWidget(button);
    row->addStretch();

    m_sortByName = new QCheckBox(QStringLiteral("Ordina per Mittente/Destinatario"));
    m_sortByName->setObjectName(QStringLiteral("Check3"));
    // The sort buttons carry only an icon, so the accessible name is also the tooltip.
    auto* ascending = makeButton("Command24", QString());
    ascending->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ascending->setAccessibleName(QStringLiteral("Ordina crescente"));
    ascending->setToolTip(ascending->accessibleName());
    auto* descending = makeButton("Command26", QString());
    descending->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    descending->setAccessibleName(QStringLiteral("Ordina decrescente"));
    descending->setToolTip(descending->accessibleName());
    // The sort box stands over its two buttons.
    auto* sorting = new QGridLayout;
    sorting->setContentsMargins(0, 0, 0, 0);
    sorting->addWidget(m_sortByName, 0, 0, 1, 2);
    sorting->addWidget(ascending, 1, 0);
    sorting->addWidget(descending, 1, 1);
    row->addLayout(sorting);
    connect(ascending, &QPushButton::clicked, this, &ProtocolPanel::Command24_Click);
    connect(descending, &QPushButton::clicked, this, &ProtocolPanel::Command26_Click);

    m_scan = makeButton("Command50", QStringLiteral("&Acquisisci documento"));
    m_attachmentsView = makeButton("Command51", QStringLiteral("&Visualizza Allegati"));

    m_newContact = makeButton("Command15", QStringLiteral("&Nuovo Contatto"));
    m_selectContact = makeButton("cmd14", QStringLiteral("&Seleziona Contatto"));
    // Beside the note, where they take no height from the list.
    m_sideButtons->addWidget(m_newContact, 0, 0);
    m_sideButtons->addWidget(m_selectContact, 0, 1);
    m_sideButtons->addWidget(m_scan, 1, 0);
    m_sideButtons->addWidget(m_attachmentsView, 1, 1);
    m_attachFile = makeButton("Command52", QStringLiteral("Allega &file"));
    m_sideButtons->addWidget(m_attachFile, 2, 0);
    m_fromMail = makeButton("cmdDaEmail", QStringLiteral("&Da e-mail…"));
    m_fromMail->setToolTip(QStringLiteral("Compila il protocollo da un messaggio di posta o PEC salvato (.eml); "
                                          "si può anche trascinare il file sul pannello"));
    m_sideButtons->addWidget(m_fromMail, 2, 1);
    // Hidden until a message is pending or waiting; showPendingMail sets its text and visibility.
    m_pendingNote = new QLabel;
    m_pendingNote->setObjectName(QStringLiteral("pendingMail"));
    m_pendingNote->setWordWrap(true);
    m_pendingNote->hide();
    m_sideButtons->addWidget(m_pendingNote, 3, 0, 1, 2);
    connect(m_fromMail, &QPushButton::clicked, this, &ProtocolPanel::chooseMessageFile);
    layout->addWidget(m_commandFrame);

    connect(m_insert, &QPushButton::clicked, this, &ProtocolPanel::Command16_Click);
    connect(m_modify, &QPushButton::clicked, this, &ProtocolPanel::Command17_Click);
    connect(m_clear, &QPushButton::clicked, this, &ProtocolPanel::Command18_Click);
    connect(m_remove, &QPushButton::clicked, this, &ProtocolPanel::Command19_Click);
}

QHBoxLayout* ProtocolPanel::buildSearch()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The accessible name is the caption without its mnemonic: "&Cerca" gives "Cerca".
    const auto captioned = [&](const QString& caption, QWidget* field, int stretch) {
        auto* label = new QLabel(caption);
        label->setBuddy(field);
        field->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
        row->addWidget(label);
        row->addWidget(field, stretch);
    };
    m_search = makeLineEdit("searchWords");
    m_search->setPlaceholderText(QStringLiteral("parole da trovare in qualunque colonna"));
    m_search->setClearButtonEnabled(true);
    captioned(QStringLiteral("&Cerca"), m_search, 3);
    m_searchFrom = makeLineEdit("searchFrom", 10, true);
    m_searchFrom->setPlaceholderText(QStringLiteral("gg/mm/aaaa"));
    captioned(QStringLiteral("Dal"), m_searchFrom, 1);
    row->addWidget(calendarButton(m_searchFrom));
    m_searchTo = makeLineEdit("searchTo", 10, true);
    m_searchTo->setPlaceholderText(QStringLiteral("gg/mm/aaaa"));
    captioned(QStringLiteral("Al"), m_searchTo, 1);
    row->addWidget(calendarButton(m_searchTo));
    m_searchNumbers = makeLineEdit("searchNumbers", 13, true);
    m_searchNumbers->setPlaceholderText(QStringLiteral("120-180"));
    captioned(QStringLiteral("Numeri"), m_searchNumbers, 1);
    m_bothRegisters = new QCheckBox(QStringLiteral("Entrambi i registri"));
    m_bothRegisters->setObjectName(QStringLiteral("searchBoth"));
    row->addWidget(m_bothRegisters);
    m_closedYearsBox = new QCheckBox(QStringLiteral("Anni precedenti"));
    m_closedYearsBox->setObjectName(QStringLiteral("searchClosedYears"));
    m_closedYearsBox->setToolTip(QStringLiteral("Anche i protocolli degli anni chiusi, in Archivio: si consultano, non si modificano"));
    row->addWidget(m_closedYearsBox);
    m_hideCancelled = new QCheckBox(QStringLiteral("Senza gli annullati"));
    m_hideCancelled->setObjectName(QStringLiteral("searchHideCancelled"));
    row->addWidget(m_hideCancelled);
    // The search is applied again at once, without waiting for text in a field.
    connect(m_hideCancelled, &QCheckBox::toggled, this, &ProtocolPanel::applySearch);
    m_found = new QLabel;
    m_found->setObjectName(QStringLiteral("searchFound"));
    row->addWidget(m_found);
    // A list refilled as a whole only changes the count.
    connect(&m_listing->model(), &QAbstractItemModel::modelReset, this, &ProtocolPanel::showCount);
    // Another desk's work: the count, and the number shown for a new record.
    const auto followOtherDesks = [this] {
        showCount();
        if (!m_loaded && !m_closedShown && registerInUse())
            showNextNumber();
    };
    connect(&m_listing->model(), &QAbstractItemModel::rowsInserted, this, followOtherDesks);
    connect(&m_listing->model(), &QAbstractItemModel::rowsRemoved, this, followOtherDesks);
    connect(&m_listing->model(), &QAbstractItemModel::dataChanged, this, followOtherDesks);
    // Each change of a search field's text reruns the search at once.
    for (QLineEdit* field : {m_search, m_searchFrom, m_searchTo, m_searchNumbers}) {
        field->setProperty(kKeptByClearFields, true);
        connect(field, &QLineEdit::textChanged, this, &ProtocolPanel::applySearch);
    }
    // Switching between one and both registers rebuilds the list and brings the newest row into
    // view.
    connect(m_bothRegisters, &QCheckBox::toggled, this, [this] {
        reloadList(std::nullopt, true);
        showNewest();
    });
    // A tick whose years cannot be read is taken back under a signal blocker, so this handler does
    // not run again for the untick.
    connect(m_closedYearsBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on && !openClosedYears()) {
            const QSignalBlocker quiet(m_closedYearsBox);
            m_closedYearsBox->setChecked(false);
            return;
        }
        // The closed-year record shown may be gone or moved once the list is refilled.
        m_closedShown.reset();
        // Kept until the list no longer reads them.
        std::vector<std::unique_ptr<store::Workbook>> leaving;
        if (!on) {
            // The workbooks move into leaving and are destroyed only when this handler ends, after
            // reloadList has refilled the list without them.
            leaving.swap(m_closedYears);
            m_closedYearNumbers.clear();
        }
        reloadList(std::nullopt, true);
        showNewest();
    });
    return row;
}

// A "..." button whose menu holds a calendar; a day clicked is written into the field, whose
// textChanged then reruns the search.
QToolButton* ProtocolPanel::calendarButton(QLineEdit* field)
{
    auto* button = new QToolButton;
    button->setText(QStringLiteral("..."));
    // The field's accessible name is already set: captioned runs before this for each search date.
    button->setAccessibleName(QStringLiteral("Scegli dal calendario: ") + field->accessibleName());
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    auto* calendar = new QCalendarWidget;
    calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    calendar->setFirstDayOfWeek(Qt::Monday);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(calendar);
    menu->addAction(action);
    button->setMenu(menu);
    connect(calendar, &QCalendarWidget::clicked, this, [field, menu](QDate date) {
        field->setText(date.toString(kDateFormat));
        menu->hide();
    });
    return button;
}

void ProtocolPanel::applySearch()
{
    // The dates are read against today, so a short date gets its year from it.
    RegisterSearch search = parseSearch(m_search->text(), m_searchFrom->text(), m_searchTo->text(), m_searchNumbers->text(),
                                          m_context.clock.now().date());
    search.hideCancelled = m_hideCancelled->isChecked();
    // A field whose text sets no bound is marked, not silently passed over.
    const auto mark = [](QLineEdit* field, bool unread, const QString& why) {
        field->setStyleSheet(unread ? QStringLiteral("QLineEdit { background-color: rgb(255, 210, 210); }") : QString());
        field->setToolTip(unread ? why : QString());
    };
    const QString dateHint = QStringLiteral("Data non valida: scriverla come giorno/mese/anno, per esempio 07/12/2026");
    // Red only when something was typed and no bound came of it: "abc" in Dal leaves search.from
    // empty and the field is marked with the date hint.
    mark(m_searchFrom, !m_searchFrom->text().trimmed().isEmpty() && !search.from, dateHint);
    mark(m_searchTo, !m_searchTo->text().trimmed().isEmpty() && !search.to, dateHint);
    mark(m_searchNumbers, !m_searchNumbers->text().trimmed().isEmpty() && !search.lowestNumber,
         QStringLiteral("Scrivere un numero (120) o due numeri separati da un trattino (120-180); per un anno "
                        "solo, l'anno prima: 2027/120-180, oppure il numero con l'anno: 0000120/2027"));
    // Emptied when the window came back from another one: a search means the register.
    if (!search.isEmpty() && m_listing->recordCount() == 0 && registerInUse())
        reloadList(std::nullopt, true);
    m_listing->setSearch(search);
}

void ProtocolPanel::showCount()
{
    // With a search set the count reads "Trovati 3 di 120"; without one, "120 protocolli".
    const int shown = m_listing->model().rowCount();
    const int all = m_listing->recordCount();
    m_found->setText(m_listing->search().isEmpty() ? QStringLiteral("%1 protocolli").arg(all)
                                                    : QStringLiteral("Trovati %1 di %2").arg(shown).arg(all));
}

// rebuild refills the list from scratch and takes its widths as the fitted ones; otherwise the
// rows are refreshed and the widths the user set are left alone.
void ProtocolPanel::reloadList(std::optional<archive::RecordId> select, bool rebuild)
{
    const auto kind = registerInUse();
    if (!kind)
        return;
    // The list keeps its search and its place.
    const int scrolled = m_list->verticalScrollBar()->value();
    if (rebuild) {
        m_listing->fill(*m_list, *kind, m_bothRegisters->isChecked(), closedYears(), true);
        // The widths after filling; a later resize or cancellation compares against them to tell
        // whether the user changed them.
        m_fittedWidths = registerColumnWidths(*m_list);
    } else {
        const bool wasCancelled = m_listing->anyCancelled();
        m_listing->fill(*m_list, *kind, m_bothRegisters->isChecked(), closedYears(), false);
        // The first cancellation: the number column makes room for its mark, unless the user set the widths.
        if (!wasCancelled && m_listing->anyCancelled() && registerColumnWidths(*m_list) == m_fittedWidths)
            m_fittedWidths = fitRegisterColumns(*m_list);
    }
    // The layout is done now so the scroll bar has its range; set before, a value past the old
    // maximum would be cut.
    m_list->doItemsLayout();   // the scroll bar's range, before the place is put back
    m_list->verticalScrollBar()->setValue(scrolled);
    if (select)
        showRecord(*select);
}

void ProtocolPanel::showNewest()
{
    // Yesterday's work above, room for today's below: the newest at the bottom.
    const auto kind = registerInUse();
    // Nothing moves when no register is open or the listing gives no row for today.
    if (const auto row = kind ? m_listing->newestListRow(*kind, today()) : std::nullopt) {
        m_list->doItemsLayout();
        m_list->scrollTo(m_listing->model().index(*row, 0), QAbstractItemView::PositionAtBottom);
    }
}

void ProtocolPanel::showRecord(const archive::RecordId& id)
{
    // A record not in the list, filtered out or gone, leaves the selection as it was.
    if (const auto row = m_listing->listRowOf(id)) {
        const QModelIndex index = m_listing->model().index(*row, 0);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->scrollTo(index);
    }
}

namespace {

// Only local files ending in .eml in any case: "Posta.EML" is taken, a web link or a .txt file is
// not.
QStringList messageFilesIn(const QMimeData* data)
{
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
                files << url.toLocalFile();
    return files;
}

} // namespace

// The panel's own drops; those on its fields come through eventFilter.
bool ProtocolPanel::event(QEvent* event)
{
    if (takeDrop(event))
        return true;
    return QGroupBox::event(event);
}

// Drags are accepted on enter and move too, or the drop would never come; with no .eml file or no
// register open the event goes on to the widget, so plain text still drops into a field.
bool ProtocolPanel::takeDrop(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = messageFilesIn(drop->mimeData());
    if (files.isEmpty() || !registerInUse())
        return false;
    drop->acceptProposedAction();
    if (type == QEvent::Drop)
        takeMessageFiles(files);
    return true;
}

// Drops on the filtered fields go to takeDrop; the list's viewport is watched for its resizes.
bool ProtocolPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this && takeDrop(event))
        return true;
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        // Refitted only while the widths are still those last fitted, so widths the user set by
        // hand stay.
        if (!m_fittedWidths.empty() && registerColumnWidths(*m_list) == m_fittedWidths)
            m_fittedWidths = fitRegisterColumns(*m_list);
        // The list's bottom stays in view when the list is narrowed or shortened
        // (the contact picker or the calendar opening beside it).
        QScrollBar* bar = m_list->verticalScrollBar();
        // Only a list scrolled to its end is kept there; the move waits for the next turn of the
        // event loop, when the new size has its rows laid out.
        if (bar->maximum() > 0 && bar->value() == bar->maximum())
            QTimer::singleShot(0, this, [this] {
                m_list->doItemsLayout();
                m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
            });
    }
    return QGroupBox::eventFilter(watched, event);
}

// The picker stands beside the list and the calendar.
void ProtocolPanel::setContactPicker(QWidget* picker)
{
    m_pickerArea->addWidget(picker);
}

// Any text other than "1" or "2", the empty text before openRegister included, means no register
// is open.
std::optional<RegisterKind> ProtocolPanel::registerInUse() const
{
    const QString mode = m_mode->text();
    if (mode == QLatin1String("1"))
        return RegisterKind::Entrata;
    if (mode == QLatin1String("2"))
        return RegisterKind::Uscita;
    return std::nullopt;
}

// The list is filled with the kind given, before the mode is set; showNewest and showNextNumber
// read the mode, so they come after it.
void ProtocolPanel::openRegister(RegisterKind kind)
{
    m_commandFrame->show();
    m_listing->fill(*m_list, kind, m_bothRegisters->isChecked(), closedYears(), true);
    m_fittedWidths = registerColumnWidths(*m_list);
    m_title->setText(QStringLiteral(" Prot. in ") + entrataOrUscita(kind));
    m_mode->setText(kind == RegisterKind::Entrata ? QStringLiteral("1") : QStringLiteral("2"));
    m_calendarFrame->hide();
    show();
    showNewest();
    m_date->setFocus();
    // A register opened again drops the pending message and every queued one.
    forgetPendingMail();
    m_queuedMail.clear();
    m_context.clearFields();
    m_registers->openRegister(kind);
    showNextNumber();
}

// Does nothing with no register open; otherwise the number field stops showing a stored record.
void ProtocolPanel::showNextNumber()
{
    if (const auto kind = registerInUse()) {
        m_loaded.reset();   // the number field no longer shows a stored record
        m_closedShown.reset();
        const QString number = QString::number(m_registers->nextNumber(*kind, today()));
        // A number past the five digits shows whole, to be refused; cut, it
        // would repeat an earlier one.
        m_number->setMaxLength(std::max(kNumberDigits, static_cast<int>(number.size())));
        m_number->setText(number);
        m_cancelledNote->hide();
        // A compliant register dates its records itself: today, not to be typed.
        const bool compliant = compliantRegister();
        m_date->setReadOnly(compliant);
        m_pickDate->setEnabled(!compliant);
        if (compliant)
            m_date->setText(today().toString(kDateFormat));
    }
}

// The line feed is added even to an empty note, whose text then begins with it.
void ProtocolPanel::appendToNote(const QString& line)
{
    // A cell's lines are parted by line feeds.
    m_note->setPlainText(m_note->toPlainText() + QLatin1Char('\n') + line);
}

void ProtocolPanel::focusDate()
{
    m_date->setFocus();
}

void ProtocolPanel::focusSubject()
{
    m_subject->setFocus();
}

void ProtocolPanel::setCorrespondent(const QString& name)
{
    m_correspondent->setText(name);
}

// The fields in the order of the sheet's columns, as typed; a compliant register replaces the date
// before storing.
ProtocolRecord ProtocolPanel::record() const
{
    return ProtocolRecord{m_number->text(),
                          m_date->text(),
                          m_correspondenceType->currentText(),
                          m_documentType->currentText(),
                          m_documentDate->text(),
                          m_correspondent->text(),
                          m_subject->text(),
                          m_note->toPlainText(),
                          m_attachments->text(),
                          m_sector->currentText(),
                          m_assignee->currentText()};
}

// A closed year's record is read from its workbook, source counting from 1 (0 is the current
// archive); a loaded one is read from the store again and is empty when it is gone.
std::optional<archive::Protocol> ProtocolPanel::shownProtocol() const
{
    if (m_closedShown)
        return archive::WorkbookArchive(*m_closedYears[static_cast<std::size_t>(m_closedShown->source - 1)])
            .protocol({m_closedShown->kind, m_closedShown->row});
    if (!m_loaded)
        return std::nullopt;
    return m_registers->protocol(m_loaded->stored.id);
}

// Pointers into m_closedYears, valid only until it is cleared or read again.
std::vector<store::Workbook*> ProtocolPanel::closedYears() const
{
    std::vector<store::Workbook*> years;
    for (const auto& year : m_closedYears)
        years.push_back(year.get());
    return years;
}

// The closed years are the files Protocollo-NNNN.xls in the Archivio folder beside the session's
// file: "Protocollo-2024.xls" gives 2024, while "Protocollo-old.xls" matches the pattern of the
// listing but not the expression and is skipped.
bool ProtocolPanel::openClosedYears()
{
    if (m_context.onSharedArchive())
        return false;  // the server keeps every year in its list
    const QDir folder(QFileInfo(m_context.session->path()).absoluteDir().filePath(QStringLiteral("Archivio")));
    static const QRegularExpression name(QStringLiteral(R"(^Protocollo-(\d{4})\.xls$)"));
    std::vector<std::pair<int, QString>> files;
    // Sorted by name, which for four-digit years is the order of the years.
    for (const QString& file : folder.entryList({QStringLiteral("Protocollo-*.xls")}, QDir::Files, QDir::Name))
        if (const auto match = name.match(file); match.hasMatch())
            files.emplace_back(match.captured(1).toInt(), folder.filePath(file));
    if (files.empty()) {
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral("Non ci sono anni chiusi: i loro protocolli sarebbero nella cartella %1.")
                                      .arg(QDir::toNativeSeparators(folder.path())),
                                  MessageIcon::Information);
        return false;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QStringList unread;
    // Read afresh each time: the years of a previous reading are dropped first.
    m_closedYears.clear();
    m_closedYearNumbers.clear();
    for (const auto& [year, path] : files) {
        xls::ReadOptions options;
        options.password = layout::kWorkbookPassword;
        auto read = xls::readWorkbookFile(path, options);
        if (!read) {
            unread << QFileInfo(path).fileName();
            continue;
        }
        m_closedYears.push_back(std::make_unique<store::Workbook>(std::move(read->workbook)));
        // Pushed together with the workbook, so index i of both vectors is the same year;
        // ListView1_ItemClick and shownProtocol rely on it.
        m_closedYearNumbers.push_back(year);
    }
    QGuiApplication::restoreOverrideCursor();
    if (!unread.isEmpty())
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral("ATTENZIONE: questi anni chiusi non si possono leggere e non sono nell'elenco: %1.").arg(unread.join(QStringLiteral(", "))),
                                  MessageIcon::Warning);
    // True when at least one year was read, even if others were not.
    return !m_closedYears.empty();
}

// True, after telling the user, when the record shown belongs to a closed year; such records are
// read, never written.
bool ProtocolPanel::refusedAsClosed()
{
    if (!m_closedShown)
        return false;
    m_context.dialogs.message(this, kProductName,
                              QStringLiteral(" ERRORE- Il protocollo %1 in %2 è di un anno chiuso: si consulta in Archivio/Protocollo-%3.xls ma non si "
                                             "modifica né si elimina !")
                                  .arg(m_closedShown->shown, entrataOrUscita(m_closedShown->kind))
                                  .arg(m_closedShown->year),
                              MessageIcon::Stop);
    return true;
}

// The focus goes back to the field at fault, the date unless the problem lies elsewhere; None
// shows nothing.
void ProtocolPanel::reportProblem(RecordProblem problem, RegisterKind kind)
{
    QString text;
    QWidget* focus = m_date;
    switch (problem) {
    case RecordProblem::None:
        return;
    case RecordProblem::MissingRequired:
        text = QStringLiteral(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !");
        break;
    case RecordProblem::BadDate:
        text = QStringLiteral(" ERRORE- Il Campo DATA non contiene una data valida: scriverla come giorno/mese/anno, per esempio 07/12/2026 !");
        break;
    case RecordProblem::FutureDate:
        text = QStringLiteral(" ERRORE- Il Campo DATA non può essere successivo ad oggi, %1 !").arg(today().toString(kDateFormat));
        break;
    case RecordProblem::BadDocumentDate:
        text = QStringLiteral(" ERRORE- Il Campo DATA DOCUMENTO non contiene una data valida: scriverla come giorno/mese/anno, per esempio 07/12/2026, oppure lasciarlo vuoto !");
        focus = m_documentDate;
        break;
    case RecordProblem::TextTooLong:
        text = QStringLiteral(" ERRORE- Un campo supera i %1 caratteri che una cella può contenere !").arg(store::Sheet::kMaxTextLength);
        focus = m_note;
        break;
    case RecordProblem::NumberOutOfRange:
        text = QStringLiteral(" ERRORE- Il Num.Prot. deve essere compreso tra 1 e %1: occorre impostare il progressivo in Impostazioni !")
                   .arg(kMaxProtocolNumber);
        break;
    case RecordProblem::RegisterFull:
        text = QStringLiteral(" ERRORE- Il registro in %1 è pieno: il foglio %2 non ha più righe libere !")
                   .arg(entrataOrUscita(kind), layout::registerSheetName(kind));
        break;
    }
    m_context.dialogs.message(this, kProductName, text, MessageIcon::None);
    focus->setFocus();
}

// Registers the form as a new protocol: checked, confirmed, stored under a request name, saved,
// then the message's files are kept and the form cleared for the next one.
void ProtocolPanel::Command16_Click()
{
    const auto kind = registerInUse();
    if (!kind)
        return;
    ProtocolRecord fields = record();
    // The check and the store see today's date, whatever the read-only field shows.
    if (compliantRegister())
        fields.date = today().toString(kDateFormat);
    if (const RecordProblem problem = m_registers->checkNew(fields, *kind, today()); problem != RecordProblem::None) {
        reportProblem(problem, *kind);
        return;
    }
    // Answering No discards the form and its message and offers the next queued one.
    if (!m_context.dialogs.askYesNo(this, QStringLiteral(" Quadrilo"),
                                    QStringLiteral(" Vuoi Inserire questo Protocollo in %1 ?").arg(entrataOrUscita(*kind)))) {
        forgetPendingMail();
        m_context.clearFields();
        takeQueuedMail();
        return;
    }

    // The form keeps its name until it is registered: sent again after a
    // lost answer, it is not registered twice.
    if (m_request.isEmpty())
        m_request = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto registered = m_registers->registerRecord(*kind, fields, today(), m_context.loggedInUser, m_context.clock.now(), m_request);
    if (registered.problem != RecordProblem::None) {
        // Another desk took the last number meanwhile: told as before the question.
        reportProblem(registered.problem, *kind);
        return;
    }
    if (!registered.id) {
        // Nothing was registered: the form stays as typed, to be sent again.
        m_context.dialogs.message(this, kProductName, registered.error, MessageIcon::Stop);
        return;
    }
    m_request.clear();
    // A record with an error was stored but not written cleanly: the workbook is saved and the
    // error told, and the message's files are not kept.
    const bool written = registered.error.isEmpty();
    if (written) {
        const bool saved = saveThenTell(m_context, this, kProductName, QStringLiteral(" Protocollo inserito "), MessageIcon::Information);
        // The files are kept only after a successful save, so a record lost with an unsaved
        // workbook gets no files.
        if (saved && m_pendingMail)
            keepMessageFiles(m_context, this, *m_registers, *m_pendingMail, *registered.id);
    } else {
        m_context.saveWorkbook();
        m_context.dialogs.message(this, kProductName, registered.error, MessageIcon::Stop);
    }
    m_context.clearFields();
    // A record the listing could add in place is just selected; otherwise the list is refreshed,
    // selecting the record only when it was written.
    if (written && m_listing->added(*registered.id))
        showRecord(*registered.id);
    else
        reloadList(written ? registered.id : std::nullopt);
    showNextNumber();
    // Ready for the next entry.
    m_date->setFocus();
    // Forgotten only now: keepMessageFiles above still needed it.
    forgetPendingMail();
    takeQueuedMail();
}

// Pulisci is also how the next waiting message is offered.
void ProtocolPanel::Command18_Click()
{
    clearForm();
    takeQueuedMail();
}

// A new request name for the next insert, and the insert button back after a chosen record had
// turned it off.
void ProtocolPanel::clearForm()
{
    m_request.clear();
    forgetPendingMail();
    m_context.clearFields();
    m_insert->setEnabled(true);
}

// Several files may be chosen at once; cancelling chooses none and nothing happens.
void ProtocolPanel::chooseMessageFile()
{
    const QStringList chosen = m_context.dialogs.openFileNames(this, QStringLiteral("Scegli i messaggi da protocollare"), QDir::homePath(),
                                                               QStringLiteral("Messaggi di posta (*.eml *.EML);;Tutti i file (*)"));
    if (!chosen.isEmpty())
        takeMessageFiles(chosen);
}

void ProtocolPanel::takeMessageFiles(const QStringList& paths, bool handedOver)
{
    if (paths.isEmpty())
        return;
    // Typing means a new record with a correspondent or subject, not a record loaded from the
    // list.
    const bool typing = !m_loaded && (!m_correspondent->text().isEmpty() || !m_subject->text().isEmpty());
    if (m_pendingMail || (handedOver && typing)) {
        // A message or a protocol being typed stays in the form: these wait their turn.
        m_queuedMail << paths;
        showPendingMail();
        return;
    }
    // Three files with nothing pending: the first fills the form, the other two wait in the queue.
    m_queuedMail << paths.mid(1);
    takeMessageFile(paths.front());
}

// With no message pending it only counts the waiting ones and hides itself when there are none.
void ProtocolPanel::showPendingMail()
{
    if (!m_pendingMail) {
        m_pendingNote->setText(QStringLiteral("Messaggi in attesa: %1. Li propone \"Pulisci\" o la fine del protocollo in corso.")
                                   .arg(m_queuedMail.size()));
        m_pendingNote->setVisible(!m_queuedMail.isEmpty());
        return;
    }
    // The message itself and its attachments: two attachments give "conservano 3 file (il
    // messaggio e i suoi allegati)".
    const int files = 1 + static_cast<int>(m_pendingMail->message.attachments.size());
    // The file name is cut in the middle to twice the width of the "Da e-mail" button.
    m_pendingNote->setText(QStringLiteral("Da protocollare: %1. Con il protocollo si %2 %3 file (il messaggio%4) %5.%6")
                               .arg(m_pendingNote->fontMetrics().elidedText(m_pendingMail->fileName, Qt::ElideMiddle, m_fromMail->width() * 2))
                               .arg(files == 1 ? QStringLiteral("conserva") : QStringLiteral("conservano"))
                               .arg(files)
                               .arg(files > 1 ? QStringLiteral(" e i suoi allegati") : QString())
                               .arg(m_context.attachments().where())
                               .arg(m_queuedMail.isEmpty() ? QString() : QStringLiteral(" Altri %1 in attesa.").arg(m_queuedMail.size())));
    m_pendingNote->show();
}

// takeMessageFile calls this again after a file it does not take, so unreadable or declined files
// are passed over one by one until one fills the form or the queue is empty.
void ProtocolPanel::takeQueuedMail()
{
    if (!m_queuedMail.isEmpty())
        takeMessageFile(m_queuedMail.takeFirst());
}

void ProtocolPanel::forgetPendingMail()
{
    m_pendingMail.reset();
    showPendingMail();
}

// Reads one saved message into the form: a receipt goes to its Uscita record instead, and a
// message already registered or with a doubtful signature fills the form only if the user agrees.
void ProtocolPanel::takeMessageFile(const QString& path)
{
    const auto kind = registerInUse();
    if (!kind)
        return;
    PendingMail pending{QFileInfo(path).fileName(), {}, {}};
    // The bytes are kept as read, for the files stored with the protocol and for holdsFile's
    // comparison.
    mail::ReadResult read = mail::readMessageFile(path, &pending.raw);
    if (!read.message) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("%1\n(%2)").arg(read.problem, pending.fileName), MessageIcon::Stop);
        takeQueuedMail();
        return;
    }
    pending.message = std::move(*read.message);
    if (pending.message.pec == mail::PecKind::Receipt) {
        offerReceipt(pending);
        takeQueuedMail();
        return;
    }
    // The question defaults to No, so Enter does not register the same message twice.
    if (const auto already = registeredAs(m_registers->archive(), pending.message);
        already && !m_context.dialogs.askYesNo(this, kProductName,
                                               QStringLiteral("Il messaggio %1 risulta già protocollato: %2.\nProtocollarlo di nuovo?")
                                                   .arg(pending.fileName, *already),
                                               MessageIcon::Warning, DefaultAnswer::No)) {
        takeQueuedMail();
        return;
    }
    if (const QString doubt = mail::signatureDoubt(pending.message); !doubt.isEmpty()
        && !m_context.dialogs.askYesNo(this, kProductName,
                                       QStringLiteral("ATTENZIONE: la busta di posta certificata %1 %2.\nProtocollarla comunque? "
                                                      "Il protocollo ne porterà l'avviso.")
                                           .arg(pending.fileName, doubt),
                                       MessageIcon::Warning, DefaultAnswer::No)) {
        takeQueuedMail();
        return;
    }
    // The form is cleared only once the message is accepted; clearForm also forgets the previous
    // pending message.
    clearForm();
    const MailFields fields = mailFields(pending.message, *kind, m_context.contacts());
    // A compliant register already shows today's date, read-only.
    if (!m_date->isReadOnly())
        m_date->setText(today().toString(kDateFormat));
    showStoredText(m_correspondent, fields.correspondent);
    showStoredText(m_subject, fields.subject);
    showStoredText(m_documentDate, fields.documentDate);
    // A correspondence type missing from the list is offered for adding; the field gets the
    // message's type whatever the answer.
    if (m_correspondenceType->findText(fields.correspondenceType) < 0
        && m_context.dialogs.askYesNo(this, kProductName,
                                      QStringLiteral("\"%1\" non è nell'elenco Tipo Corrispondenza: aggiungerlo?").arg(fields.correspondenceType))) {
        QString error;
        // lookupListsChanged is called only when it is set and the type was really added.
        if (m_context.lists().add(layout::varie::kCorrespondenceTypes, fields.correspondenceType, error) == archive::LookupLists::Added::Yes
            && m_context.lookupListsChanged)
            m_context.lookupListsChanged();
    }
    m_correspondenceType->setEditText(fields.correspondenceType);
    showStoredText(m_note, fields.note.join(QLatin1Char('\n')));
    // Stored after clearForm, which would otherwise forget it.
    m_pendingMail = std::move(pending);
    showPendingMail();
    m_correspondent->setFocus();
}

// A PEC receipt is attached to the Uscita record it belongs to, never registered as new
// correspondence.
void ProtocolPanel::offerReceipt(const PendingMail& receipt)
{
    const mail::Message& message = receipt.message;
    const std::optional<archive::RecordId> id = receiptRecord(
        m_registers->archive(), message, m_loaded && m_loaded->kind() == RegisterKind::Uscita ? std::optional(m_loaded->stored.id) : std::nullopt);
    const auto record = id ? m_registers->protocol(*id) : std::nullopt;
    const QString what = QStringLiteral("%1 è una ricevuta di posta certificata (%2), non una nuova corrispondenza.")
                             .arg(receipt.fileName, message.receiptType);
    // Without a record the user is told to choose it in the Uscita list and drop the receipt
    // again.
    if (!record) {
        m_context.dialogs.message(this, kProductName,
                                  what + QStringLiteral("\nNon si trova il protocollo in Uscita a cui appartiene (oggetto \"%1\"): "
                                                        "aprite il registro in Uscita, sceglietelo nell'elenco e trascinate di nuovo la ricevuta.")
                                             .arg(message.subject),
                                  MessageIcon::Information);
        return;
    }
    const QString number = record->number();
    // Bytes already attached are not kept twice.
    if (holdsFile(*record, receipt.raw)) {
        m_context.dialogs.message(this, kProductName,
                                  what + QStringLiteral("\nÈ già allegata al protocollo %1 in Uscita.").arg(number), MessageIcon::Information);
        return;
    }
    if (!m_context.dialogs.askYesNo(this, kProductName,
                                    what + QStringLiteral("\nAllegarla al protocollo %1 in Uscita del %2 \"%3\"?")
                                               .arg(number, archive::fieldText(record->fields, archive::Field::Date),
                                                    archive::fieldText(record->fields, archive::Field::Subject))))
        return;
    if (keepMessageFiles(m_context, this, *m_registers, receipt, *id, QStringLiteral("ricevuta %1 ").arg(message.receiptType)))
        m_context.dialogs.message(this, kProductName, QStringLiteral("Ricevuta allegata al protocollo %1 in Uscita.").arg(number),
                                  MessageIcon::Information);
    // Refreshed even when the files were not kept, selecting the record.
    reloadList(*id);
}

// Loads the chosen row into the fields and remembers where it came from, so the commands act on
// that exact record.
void ProtocolPanel::ListView1_ItemClick(const QModelIndex& index)
{
    const auto chosen = index.isValid() ? m_listing->entry(index.row()) : std::nullopt;
    if (!chosen)
        return;
    // Off while a stored record is shown, so it is not registered again; clearForm gives it back.
    m_insert->setEnabled(false);
    forgetPendingMail();
    const RegisterListModel::RowTexts& texts = chosen->texts;
    // Numbers may repeat after a counter was set back: the record is the one
    // of the row chosen, not the first with its number.
    const QString shown = archive::numberText(texts[0], texts[1], m_registers->yearlyNumbering());
    m_loaded.reset();
    m_closedShown.reset();
    // Source 0 is the current archive, whose records can change; any other source is a closed
    // year, at index source - 1.
    if (chosen->source == 0)
        m_loaded = LoadedRecord{LoadedProtocol{chosen->id, texts[0], chosen->version}, shown};
    else
        m_closedShown = ClosedRecord{chosen->source, static_cast<int>(chosen->id.key), chosen->id.kind,
                                     m_closedYearNumbers[static_cast<std::size_t>(chosen->source - 1)], shown};
    // Columns A to K, in the order of the sheet.
    QWidget* fields[] = {m_number,  m_date, m_correspondenceType, m_documentType, m_documentDate, m_correspondent,
                         m_subject, m_note, m_attachments,        m_sector,       m_assignee};
    // Eleven widgets for the eleven texts of the row.
    for (size_t i = 0; i < std::size(fields); ++i)
        showStoredText(fields[i], texts[i]);
    showCancellation();
}

void ProtocolPanel::showCancellation()
{
    const auto record = shownProtocol();
    const bool cancelled = record && record->cancellation;
    m_cancelledNote->setVisible(cancelled);
    if (cancelled)
        m_cancelledNote->setText(QStringLiteral("ANNULLATO il %1 da %2: %3")
                                     .arg(record->cancellation->when, record->cancellation->user, record->cancellation->reason));
}

// Modifies the loaded record after the checks, the confirmation and, in a compliant register, the
// reason.
void ProtocolPanel::Command17_Click()
{
    const auto kind = registerInUse();
    if (!kind || refusedAsClosed())
        return;
    const ProtocolRecord fields = record();
    // Missing fields are told first, then a record not loaded, then the rest.
    // A compliant register keeps the date of registration as it is: it is not checked again.
    const bool compliant = compliantRegister();
    // Only the checked copy gets today's date; the fields stored keep the date as shown.
    ProtocolRecord checked = fields;
    if (compliant)
        checked.date = today().toString(kDateFormat);
    const RecordProblem problem = checkFields(checked, m_registers->dateSystem(), today());
    if (problem == RecordProblem::MissingRequired) {
        reportProblem(problem, *kind);
        return;
    }
    if (!m_loaded) {
        m_context.dialogs.message(
            this, kProductName,
            QStringLiteral(" ERRORE- Si può modificare solo una registrazione  già inserita , seleziona prima la registrazione !"),
            MessageIcon::None);
        m_date->setFocus();
        return;
    }
    if (problem != RecordProblem::None) {
        reportProblem(problem, *kind);
        return;
    }
    if (compliant && !compliantRecordMayChange(QStringLiteral("modificarlo")))
        return;
    // Uscita gives the button back when nothing is modified; Entrata keeps it off.
    const auto giveBackInsert = [&] {
        if (*kind == RegisterKind::Uscita)
            m_insert->setEnabled(true);
    };
    if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Vuoi modificare protocollo  selezionato  ?"))) {
        giveBackInsert();
        return;
    }
    // The record's own register: with both registers listed it may be the other one.
    const RegisterKind recordKind = m_loaded->kind();
    // Checked on the record's own register, which may not be the one in the title.
    if (!m_registers->hasRecords(recordKind)) {
        m_context.dialogs.message(this, kProductName, QStringLiteral(" ERRORE: Non ci sono protocolli registrati "),
                                  MessageIcon::Information);
        giveBackInsert();
        return;
    }
    // Read again with its version: an Entrata record changed by another desk since it was chosen
    // is refused here rather than overwritten.
    const std::optional<archive::Protocol> before = loadedRecordStanding(NumberComparison::Text, QStringLiteral("modificato"));
    if (!before) {
        giveBackInsert();
        return;
    }
    QString reason;
    if (compliant) {
        const auto why = reasonForChange(*before, fields);
        if (!why) {
            giveBackInsert();
            return;
        }
        reason = *why;
    }
    QString error;
    // The stored fields are the ones shown, not the checked copy with today's date.
    if (!storeDone(m_registers->change(*before, fields, today(), reason, m_context.loggedInUser, m_context.clock.now(), error), error,
                   QStringLiteral("modificato")))
        return;
    saveThenTell(m_context, this, recordKind == RegisterKind::Entrata ? QStringLiteral("Brenvaldo") : kProductName,
                 QStringLiteral("Protocollo  Modificato"), MessageIcon::Information);
    m_context.clearFields();
    reloadList(before->id);
    m_insert->setEnabled(true);
}

// Removes the chosen record, or in a compliant register cancels it instead.
void ProtocolPanel::Command19_Click()
{
    const auto kind = registerInUse();
    if (!kind || refusedAsClosed())
        return;
    // With a number but no loaded record the form is a new one, not a choice from the list.
    if (m_correspondent->text().isEmpty() || (!m_number->text().isEmpty() && !m_loaded)) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("ERRORE: Bisogna Selezionare una registrazione !"),
                                  MessageIcon::None);
        return;
    }
    if (m_number->text().isEmpty()) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("Bisogna selezionare  il protocollo......"),
                                  MessageIcon::Information);
        return;
    }
    // With both registers listed the panel's title may name the other one: the
    // question names the record.
    const RegisterKind recordKind = m_loaded->kind();
    if (compliantRegister()) {
        cancelLoadedRecord();
        return;
    }
    if (!m_context.dialogs.askYesNo(this, kProductName,
                                    QStringLiteral("Si vuole eliminare il protocollo  selezionato ?\nProtocollo n. %1 in %2")
                                        .arg(m_loaded->shown, entrataOrUscita(recordKind)),
                                    MessageIcon::None, DefaultAnswer::No))
        return;
    // The comparison is by number, where modification compares text.
    const std::optional<archive::Protocol> before = loadedRecordStanding(NumberComparison::Number, QStringLiteral("eliminato"));
    if (!before)
        return;
    QString error;
    if (!storeDone(m_registers->remove(*before, m_context.loggedInUser, m_context.clock.now(), error), error, QStringLiteral("eliminato")))
        return;
    // The rows below moved up: the list follows them, under the box too.
    m_listing->removed(before->id);
    saveThenTell(m_context, this, recordKind == RegisterKind::Entrata ? QStringLiteral(" Brenvaldo") : QStringLiteral(" Quadrilo"),
                 QStringLiteral("Operazione eseguita"), MessageIcon::Information);
    m_context.clearFields();
    reloadList(std::nullopt, true);
}

// Whether a compliant record may be changed or cancelled: refused when it disagrees with its
// history or is already cancelled; a record gone meanwhile passes, for the command's own check to
// tell.
bool ProtocolPanel::compliantRecordMayChange(const QString& what)
{
    const auto record = shownProtocol();
    if (!record)
        return true;   // gone meanwhile: the command tells
    const QString where = QStringLiteral("%1 in %2").arg(archive::numberText(record->fields, m_registers->yearlyNumbering()),
                                                         entrataOrUscita(record->id.kind));
    if (!archive::LegalRegister(m_registers->archive()).agreesWithHistory(*record)) {
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral(" ERRORE- Il protocollo %1 è stato modificato fuori dal programma: prima di %2 la "
                                                 "modifica va accettata nello storico, all'accesso, con la Password di Accesso Area Utenti !")
                                      .arg(where, what),
                                  MessageIcon::Stop);
        return false;
    }
    if (record->cancellation) {
        m_context.dialogs.message(this, kProductName,
                                  what == QStringLiteral("annullarlo") ? QStringLiteral(" ERRORE- Il protocollo %1 è già annullato !").arg(where)
                                                                      : QStringLiteral(" ERRORE- Il protocollo %1 è annullato: non si può modificare !").arg(where),
                                  MessageIcon::Stop);
        return false;
    }
    return true;
}

// The reason for changing a compliant record: nullopt when the change is refused or the user gives
// none, an empty text when no changed field needs one.
std::optional<QString> ProtocolPanel::reasonForChange(const archive::Protocol& before, const ProtocolRecord& record)
{
    const QString where = QStringLiteral("%1 in %2").arg(archive::numberText(before.fields, m_registers->yearlyNumbering()),
                                                         entrataOrUscita(before.id.kind));
    const archive::Fields typed = archiveFields(record);
    QStringList needReason;
    // Every field is compared, dates as dates; only the fields that differ count.
    for (std::size_t i = 0; i < archive::kFieldCount; ++i) {
        const auto field = static_cast<archive::Field>(i);
        if (sameValue(field, typed[i], before.fields[i], today()))
            continue;
        // A changed number or registration date ends the whole change at once.
        if (archive::isFixedField(field)) {
            m_context.dialogs.message(this, kProductName,
                                      QStringLiteral(" ERRORE- Nel registro conforme al DPR 445/2000 il Num.Prot. e la Data di "
                                                     "registrazione non si possono modificare !"),
                                      MessageIcon::Stop);
            return std::nullopt;
        }
        if (archive::needsReason(field))
            needReason.append(archive::fieldCaption(field));
    }
    if (needReason.isEmpty())
        return QString();
    const auto reason = m_context.dialogs.inputBox(this, kProductName,
                                                   QStringLiteral("Motivo della modifica di %1 del protocollo %2:").arg(needReason.join(QStringLiteral(", ")), where));
    // Cancelling the box gives no reason and no change.
    if (!reason)
        return std::nullopt;
    if (reason->trimmed().isEmpty()) {
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral(" ERRORE- Il motivo della modifica è obbligatorio: il protocollo non è stato modificato !"),
                                  MessageIcon::Stop);
        return std::nullopt;
    }
    // The reason is stored without its outer spaces.
    return reason->trimmed();
}

// Cancels the loaded record of a compliant register; the caller has checked that a record is
// loaded.
void ProtocolPanel::cancelLoadedRecord()
{
    const RegisterKind kind = m_loaded->kind();
    // Built before the checks, which may reset m_loaded.
    const QString where = QStringLiteral("%1 in %2").arg(m_loaded->shown, entrataOrUscita(kind));
    if (!loadedRecordStanding(NumberComparison::Number, QStringLiteral("annullato")))
        return;
    if (!compliantRecordMayChange(QStringLiteral("annullarlo")))
        return;
    if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Si vuole annullare il protocollo  selezionato ?\nProtocollo n. %1").arg(where),
                                    MessageIcon::None, DefaultAnswer::No))
        return;
    const auto reason = m_context.dialogs.inputBox(this, kProductName, QStringLiteral("Motivo dell'annullamento o estremi del provvedimento"));
    if (!reason)
        return;
    if (reason->trimmed().isEmpty()) {
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral(" ERRORE- Il motivo dell'annullamento è obbligatorio: il protocollo non è stato annullato !"),
                                  MessageIcon::Stop);
        return;
    }
    // Read again after the questions and the reason, which wait for the user while another desk
    // may store the record.
    const auto before = loadedRecordStanding(NumberComparison::Number, QStringLiteral("annullato"));
    QString error;
    if (!before
        || !storeDone(m_registers->cancel(*before, reason->trimmed(), m_context.loggedInUser, m_context.clock.now(), error), error,
                      QStringLiteral("annullato")))
        return;
    saveThenTell(m_context, this, kProductName, QStringLiteral("Operazione eseguita: protocollo %1 annullato").arg(where), MessageIcon::Information);
    m_context.clearFields();
    reloadList(before->id);
}

// The loaded record as the store holds it now, or nothing, after telling why; requires a loaded
// record.
std::optional<archive::Protocol> ProtocolPanel::loadedRecordStanding(NumberComparison comparison, const QString& undone)
{
    // With the version it had when it was loaded: a shared archive refuses a
    // record stored again since.
    auto stored = m_registers->protocol(m_loaded->stored.id);
    if (stored && m_registers->stillHolds(m_loaded->stored, comparison)) {
        // The version of the moment it was loaded, not the current one, so a shared store refuses
        // a record stored again in between.
        stored->version = m_loaded->stored.version;
        return stored;
    }
    // An unreadable register is told as such; otherwise the record changed and must be chosen
    // again.
    if (const QString failure = m_registers->readFailure(); !failure.isEmpty())
        m_context.dialogs.message(this, kProductName, failure, MessageIcon::Stop);
    else
        reportRegisterChanged(undone);
    return std::nullopt;
}

// True only for Done; Changed and Failed have been told to the user by the time it returns.
bool ProtocolPanel::storeDone(StoreOutcome outcome, const QString& error, const QString& undone)
{
    switch (outcome) {
    case StoreOutcome::Done:
        return true;
    case StoreOutcome::Changed:
        reportRegisterChanged(undone);
        return false;
    case StoreOutcome::Failed:
        // The fields stay as they are, to be sent again.
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
        return false;
    }
    return false;
}

// The message uses the shown number before m_loaded is reset, so the order of these steps matters.
void ProtocolPanel::reportRegisterChanged(const QString& undone)
{
    m_context.dialogs.message(this, kProductName,
                              QStringLiteral(" ERRORE: Il registro è cambiato dopo la scelta del protocollo %1: "
                                             "selezionarlo di nuovo dalla lista. Nulla è stato %2 !")
                                  .arg(m_loaded->shown, undone),
                              MessageIcon::Stop);
    m_loaded.reset();
    reloadList();
}

void ProtocolPanel::Command24_Click()
{
    sortRegister(true);
}

void ProtocolPanel::Command26_Click()
{
    sortRegister(false);
}

// Sorts the register, in the listing alone when it can order its rows, else in the sheet itself,
// which is then saved.
void ProtocolPanel::sortRegister(bool ascending)
{
    const auto kind = registerInUse();
    if (!kind)
        return;
    // The shared archive keeps its order for every desk: this desk's list is ordered instead.
    if (m_listing->orderBy(ascending, m_sortByName->isChecked())) {
        m_list->scrollToTop();
        return;
    }
    auto sheet = m_context.workbook().sheet(layout::registerSheetName(*kind));
    if (!sheet)
        return;
    sheet->activate();
    // The whole register moves, however long: every row below the header, its
    // cancellation mark and fingerprint (M to Q) with it.
    const int lastRow = std::max(2, sheet->lastUsedRow());
    const store::RangeRef block{{1, layout::reg::kNumber}, {lastRow, layout::reg::kFingerprint}};
    // Sorted by number; with the box ticked a second sort by correspondent decides the final
    // order.
    sheet->sort(block, layout::reg::kNumber, ascending, true);
    if (m_sortByName->isChecked())
        sheet->sort(block, layout::reg::kCorrespondent, ascending, true);
    sheet->select(store::CellRef{15, 1});
    // The rows moved in the sheet, so the list is rebuilt from it.
    reloadList(std::nullopt, true);
    m_list->scrollToTop();
    m_context.saveWorkbook();
}

// Either box shows the calendar, and unticking either hides it, even while the other is still
// ticked.
void ProtocolPanel::datePickerToggled(bool ticked)
{
    if (ticked) {
        m_calendarFrame->show();
        m_calendar->show();
    } else {
        m_calendarFrame->hide();
    }
}

// A day goes to each field whose box is ticked, both when both are, and unticks it, which hides
// the calendar.
void ProtocolPanel::Calendario_Click(QDate date)
{
    const QString text = date.toString(kDateFormat);
    // A read-only date, in a compliant register, takes no day from the calendar.
    if (m_pickDate->isChecked() && !m_date->isReadOnly()) {
        m_date->setText(text);
        m_pickDate->setChecked(false);
    }
    if (m_pickDocumentDate->isChecked()) {
        m_documentDate->setText(text);
        m_pickDocumentDate->setChecked(false);
    }
}

} // namespace quadrilo::protocol
