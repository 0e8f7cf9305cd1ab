/*
 * Builds the contact form and turns its buttons and check boxes into address book calls through
 * the panel context. m_fields holds one control per address book column, in column order. Insert,
 * change and delete read the form through fields(), check that every text fits a cell and call the
 * address book; on success they call saveThenTell, clear the form and refill the chooser. Choosing
 * a contact in Combo4 loads its texts and keeps a copy in m_chosenTexts, which change() receives
 * next to the edited texts. The ID field is read-only except after Cambia IDProgressivo; leaving
 * it then stores the typed number as the next id.
 */
#include "contacts/ContactPanel.h"

#include "desktop/Controls.h"
#include "contacts/ContactLists.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QIntValidator>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quadrilo::contacts {

namespace layout = store::layout;

namespace {

// ForceUpperCase: the text in capitals, the caret where it was.
void forceUpperCase(QLineEdit& field)
{
    const QString upper = field.text().toUpper();
    // Returning on an unchanged text ends the loop that setText starts. setText emits textChanged
    // again, and that second call finds the text already in capitals.
    if (upper == field.text())
        return;
    // setText moves the caret to the end, so the caret position is saved and restored. For
    // example, typing "a" after "RO" in "ROSSI" gives "ROASSI" with the caret still after the A.
    const int caret = field.cursorPosition();
    field.setText(upper);
    field.setCursorPosition(caret);
}

// Reads the text of whichever of the three editor kinds a field is. Any other widget, or a null
// slot, gives an empty string.
QString textOf(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget))
        return box->toPlainText();
    return {};
}

QPlainTextEdit* makeBox(const char* name)
{
    auto* box = new QPlainTextEdit;
    box->setObjectName(QString::fromLatin1(name));
    // Tab moves on to the next field instead of being typed into the box.
    box->setTabChangesFocus(true);
    // The height is three lines of the box's font plus 12 pixels; a line spacing of 16 gives 60
    // pixels.
    box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 12);
    return box;
}

} // namespace

ContactPanel::ContactPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Gestione Contatto"), parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Frame3"));
    auto* layout = new QVBoxLayout(this);

    auto* buttons = new QHBoxLayout;
    auto* insert = makeButton("Command70", QStringLiteral("Inserisci "));
    auto* modify = makeButton("Command10", QStringLiteral("&Modifica"));
    auto* clear = makeButton("Command11", QStringLiteral("&Pulisci"));
    auto* remove = makeButton("Command73", QStringLiteral("&Elimina"));
    auto* print = makeButton("Command72", QStringLiteral("&Stampa"));
    m_print = print;
    m_exit = makeButton("Command12", QStringLiteral("&Esci"));
    for (QPushButton* button : {insert, modify, clear, remove, print, m_exit})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(insert, &QPushButton::clicked, this, &ContactPanel::Command70_Click);
    connect(modify, &QPushButton::clicked, this, &ContactPanel::Command10_Click);
    connect(clear, &QPushButton::clicked, this, &ContactPanel::Command11_Click);
    connect(remove, &QPushButton::clicked, this, &ContactPanel::Command73_Click);

    m_chooser = makeEditableCombo("Combo4");
    // activated fires only on the user's choice, so refilling the chooser through fillContactList
    // never loads a contact by itself.
    connect(m_chooser, &QComboBox::activated, this, &ContactPanel::Combo4_Click);
    m_type = makeEditableCombo("Combo3");
    m_id = makeLineEdit("Text10", 0, true);
    // The ID field starts locked and grey. Check7_Click unlocks it and Text10_LostFocus locks it
    // again.
    m_id->setReadOnly(true);
    m_id->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(224, 224, 224); }"));
    m_name = makeLineEdit("Text26");
    m_name->setToolTip(QStringLiteral(
        "Occorre Selezionare il Cliente , se non presente bisogna accedere alla Maschera Assegnazione Cliente"));
    auto* resetCounter = new QCheckBox(QStringLiteral("Azzera Contatore "));
    resetCounter->setObjectName(QStringLiteral("Check6"));
    auto* changeId = new QCheckBox(QStringLiteral("Cambia IDProgressivo"));
    changeId->setObjectName(QStringLiteral("Check7"));
    connect(resetCounter, &QCheckBox::toggled, this, &ContactPanel::Check6_Click);
    connect(changeId, &QCheckBox::toggled, this, &ContactPanel::Check7_Click);
    // Only whole numbers can be typed as the next id.
    m_id->setValidator(new QIntValidator(1, 999999, m_id));
    // The panel watches the ID field's focus loss, which eventFilter turns into Text10_LostFocus.
    m_id->installEventFilter(this);

    auto* fiscalCode = makeLineEdit("Text19", 16);
    // Names and fiscal codes are kept in capitals, whatever is typed.
    for (QLineEdit* upper : {m_name, fiscalCode})
        connect(upper, &QLineEdit::textChanged, upper, [upper] { forceUpperCase(*upper); });

    namespace col = store::layout::contact;
    // Stores the widget under its 1-based column number, so column 1 (A) lands in m_fields[0].
    // Returning the widget lets the call sit inside addCaptionedField.
    const auto field = [this](int column, QWidget* widget) {
        m_fields[static_cast<size_t>(column - 1)] = widget;
        return widget;
    };
    // m_id is registered apart because it is placed in the grid directly below, not through field.
    field(col::kId, m_id);
    auto* grid = new QGridLayout;
    addCaptionedField(grid, 0, 0, QStringLiteral("Seleziona Contatto"), m_chooser, 3);
    addCaptionedField(grid, 0, 3, QStringLiteral("Data"), field(col::kDate, makeLineEdit("Text18", 10, true)));
    grid->addWidget(resetCounter, 0, 4);
    grid->addWidget(changeId, 1, 4);
    addCaptionedField(grid, 2, 0, QStringLiteral("INSERISCI-Ragione Sociale/Cognome-Nome"), field(col::kName, m_name), 3);
    addCaptionedField(grid, 2, 3, QStringLiteral("Tipo Contatto"), field(col::kType, m_type));
    addCaptionedField(grid, 2, 4, QStringLiteral("ID Progressivo"), m_id);
    addCaptionedField(grid, 4, 0, QStringLiteral("Indirizzo"), field(col::kAddress, makeLineEdit("Text25")), 2);
    addCaptionedField(grid, 4, 2, QStringLiteral("C.A.P."), field(col::kPostalCode, makeLineEdit("Text24", 5)));
    addCaptionedField(grid, 4, 3, QStringLiteral("Località"), field(col::kTown, makeLineEdit("Text23")));
    addCaptionedField(grid, 4, 4, QStringLiteral("(PR)"), field(col::kProvince, makeLineEdit("Text22", 2, true)));
    addCaptionedField(grid, 6, 0, QStringLiteral("Telefono"), field(col::kTelephone, makeLineEdit("Text21")));
    addCaptionedField(grid, 6, 1, QStringLiteral("Fax"), field(col::kFax, makeLineEdit("Text20")));
    addCaptionedField(grid, 6, 2, QStringLiteral("Cellullare"), field(col::kMobile, makeLineEdit("Text15")));
    addCaptionedField(grid, 6, 3, QStringLiteral("E-Mail"), field(col::kEmail, makeLineEdit("Text16")), 2);
    addCaptionedField(grid, 8, 0, QStringLiteral("Codice Fiscale"), field(col::kFiscalCode, fiscalCode));
    addCaptionedField(grid, 8, 1, QStringLiteral("Partita IVA"), field(col::kVatNumber, makeLineEdit("Text11", 11)));
    addCaptionedField(grid, 8, 2, QStringLiteral("Referente/Legale Rappresentante"), field(col::kReference, makeLineEdit("Text7")), 3);
    addCaptionedField(grid, 10, 0, QStringLiteral("Annotazioni"), field(col::kRemarks, makeBox("Text12")), 5);
    auto* note = makeBox("Text13");
    // The note has no caption in the grid, so its accessible name gives it one.
    note->setAccessibleName(QStringLiteral("Nota"));
    grid->addWidget(field(col::kNote, note), 12, 0, 1, 5);
    layout->addLayout(grid);
    layout->addStretch();
}

void ContactPanel::fillContactList()
{
    contacts::fillContactList(*m_chooser, m_context.contacts());
}

void ContactPanel::ensureContactCounter()
{
    m_context.contacts().startNextId();
}

void ContactPanel::showContactCounter()
{
    m_id->setText(m_context.contacts().nextId());
}

void ContactPanel::Check6_Click(bool ticked)
{
    // Only ticking acts. The untick done below emits toggled(false) and returns here.
    if (!ticked)
        return;
    QString error;
    // Resets the next id to 1. The field is refreshed with the book's next id whatever the
    // outcome.
    const bool set = m_context.contacts().setNextId(1, error);
    showContactCounter();
    findChild<QCheckBox*>(QStringLiteral("Check6"))->setChecked(false);
    // Only a failure that carries a message is reported. Any other result, including false with an
    // empty message, goes on to save the workbook.
    if (!set && !error.isEmpty())
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
    else
        m_context.saveWorkbook();
}

void ContactPanel::Check7_Click(bool ticked)
{
    if (!ticked)
        return;
    // Unlocks the ID field emptied and focused for a new next id. The box is unticked at once, so
    // it behaves like a button and stays ready for the next click.
    m_id->setReadOnly(false);
    m_context.dialogs.message(this, QStringLiteral(" Brenvaldo"),
                              QStringLiteral("Ora puoi Cambiare il Progressivo compilando il campo ID PROGRESSIVO"),
                              MessageIcon::Information);
    m_id->clear();
    m_id->setFocus();
    findChild<QCheckBox*>(QStringLiteral("Check7"))->setChecked(false);
}

bool ContactPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Another window taking the focus (a message box) is not leaving the field.
    if (watched == m_id && event->type() == QEvent::FocusOut && !m_id->isReadOnly()
        && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
        Text10_LostFocus();
    return QGroupBox::eventFilter(watched, event);
}

void ContactPanel::Text10_LostFocus()
{
    const QString text = m_id->text();
    // The field is locked before any message box appears. Focus moving to that box then fails the
    // read-only test in eventFilter and cannot call this again.
    m_id->setReadOnly(true);
    // An emptied field stores nothing and keeps the previous next id.
    if (text.isEmpty())
        return;
    if (QString error; !m_context.contacts().setNextId(text.toDouble(), error) && !error.isEmpty())
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
    else
        m_context.saveWorkbook();
}

ContactTexts ContactPanel::fields() const
{
    // texts[i] is the text of column i+1, so texts[0] is column A (the ID field).
    ContactTexts texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = textOf(m_fields[i]);
    return texts;
}

void ContactPanel::setFields(const ContactTexts& texts)
{
    // B to Q first, then the ID, as a contact is shown.
    for (size_t i = 1; i < texts.size(); ++i)
        showStoredText(m_fields[i], texts[i]);
    showStoredText(m_fields[0], texts[0]);
}

bool ContactPanel::fieldsFit()
{
    // Stops at the first text longer than kMaxTextLength, tells the user the limit and returns
    // false. A text exactly at the limit passes.
    for (const QString& text : fields())
        if (text.size() > store::Sheet::kMaxTextLength) {
            m_context.dialogs.message(
                this, kProductName,
                QStringLiteral(" ERRORE- Un campo supera i %1 caratteri che una cella può contenere !").arg(store::Sheet::kMaxTextLength),
                MessageIcon::None);
            return false;
        }
    return true;
}

void ContactPanel::Command70_Click()
{
    // The name is the one field a new contact must have.
    if (m_name->text().isEmpty()) {
        m_context.dialogs.message(this, kProductName, QStringLiteral(" ERRORE- Il Campo RAGIONE/COGNOME deve essere compilato"),
                                  MessageIcon::None);
        m_name->setFocus();
        return;
    }
    if (!fieldsFit())
        return;
    // Answering No empties the form through the context and drops what was typed.
    if (!m_context.dialogs.askYesNo(this, QStringLiteral("Brenvaldo"), QStringLiteral(" Vuoi Inserire questo Cliente ?"))) {
        m_context.clearFields();
        return;
    }
    // add fills id with the id given to the new contact, which is shown in the ID field before the
    // confirmation.
    long long id = 0;
    QString error;
    const auto added = m_context.contacts().add(fields(), id, error);
    // A full sheet gets its own message; any other failure shows the book's error text.
    if (added != archive::AddressBook::Added::Yes) {
        // A failed server keeps the form as typed, to be sent again.
        m_context.dialogs.message(this, kProductName,
                                  added == archive::AddressBook::Added::Full
                                      ? QStringLiteral(" ERRORE- La rubrica è piena: il foglio Cliente non ha più righe libere !")
                                      : error,
                                  MessageIcon::Stop);
        return;
    }
    m_id->setText(QString::number(id));
    saveThenTell(m_context, this, kProductName, QStringLiteral(" Contatto aggiunto"), MessageIcon::Information);
    m_context.clearFields();
    fillContactList();
}

void ContactPanel::Combo4_Click(int position)
{
    // A negative position or an empty chooser text means nothing real was chosen.
    if (position < 0 || m_chooser->currentText().isEmpty())
        return;
    // The entry's key, stored as item data, fetches the contact. A key the book no longer finds
    // leaves the form and m_chosenTexts as they were.
    if (const auto texts = m_context.contacts().contact(m_chooser->itemData(position).toLongLong())) {
        m_chosenTexts = *texts;
        setFields(*texts);
    }
}

void ContactPanel::Command10_Click()
{
    // The row is the chosen entry's; with no entry chosen (a text typed by
    // hand) there is no row, and the header row is never written.
    const int position = m_chooser->currentIndex();
    // The entry's text must still match the shown text. Choosing an entry and then editing the
    // combo text makes them differ, and the change is refused.
    if (m_chooser->currentText().isEmpty() || position < 0 || m_chooser->itemText(position) != m_chooser->currentText()) {
        m_context.dialogs.message(this, kProductName, QStringLiteral(" Il campo :  CLIENTE  , deve essere compilato"),
                                  MessageIcon::Information);
        m_chooser->setFocus();
        return;
    }
    if (!fieldsFit())
        return;
    // The contact as read when chosen goes along with the edited texts. A false result with no
    // message still counts as done.
    if (QString error; !m_context.contacts().change(m_chooser->itemData(position).toLongLong(), m_chosenTexts, fields(), error) && !error.isEmpty()) {
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
        return;
    }
    saveThenTell(m_context, this, kProductName, QStringLiteral("Cliente modificato"), MessageIcon::None);
    m_context.clearFields();
    fillContactList();
}

void ContactPanel::Command73_Click()
{
    // The name field, not the chooser, decides whether a contact is on the form.
    if (m_name->text().isEmpty()) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("Bisogna Selezionare il Contatto ......."),
                                  MessageIcon::Information);
        return;
    }
    // DefaultAnswer::No keeps Enter from confirming the delete.
    if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Si vuole Eliminare il Contatto  Selezionato ?"),
                                    MessageIcon::None, DefaultAnswer::No))
        return;
    const QString idText = m_id->text();
    QString error;
    // The id comes from the ID field's text through leadingNumber. An empty result is a failure
    // with an error, false means no contact has that id, and true means one was removed.
    const auto removed = m_context.contacts().removeById(store::leadingNumber(idText), error);
    if (!removed) {
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
        return;
    }
    if (*removed) {
        saveThenTell(m_context, this, kProductName, QStringLiteral("Contatto eliminato"), MessageIcon::Information);
    } else {
        m_context.dialogs.message(this, kProductName,
                                  QStringLiteral(" ERRORE: Nessun contatto ha l'ID %1: nulla è stato eliminato !").arg(idText),
                                  MessageIcon::Stop);
    }
    // After either outcome, including no match, the form is cleared and the chooser refilled.
    m_context.clearFields();
    fillContactList();
}

void ContactPanel::Command11_Click()
{
    // Pulisci empties the form and reloads the chooser, which also drops any text typed into it.
    m_context.clearFields();
    fillContactList();
}

} // namespace quadrilo::contacts
