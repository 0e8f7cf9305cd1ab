/*
 * Runs the users area: the users who may log in, the owner data and the two access passwords.
 * openArea shows the panel only after the users-area password matches, refilling the owner boxes
 * and rebuilding the list first. Clicking a list row loads that user into the four boxes, records
 * its key and login in m_chosen and m_chosenLogin, and turns the Command7 caption from "&Abilita"
 * to "&Modifica"; Command7_Click reads that caption to choose between adding and changing, and
 * setAddMode turns it back. Changes go through m_context.users() or m_context.settings() and are
 * followed by saveThenTell or m_context.saveWorkbook().
 */
#include "settings/UsersPanel.h"

#include "desktop/Controls.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace quadrilo::settings {

namespace layout = store::layout;
namespace varie = store::layout::varie;

namespace {

// One owner box: its object name, caption, length limit and the settings cell it is read from and
// written to.
struct OwnerField {
    const char* name;
    const char* caption;
    int maxLength;
    const layout::CellLocation* cell;
};

// Row i here pairs with m_fields[i] in the constructor, showOwnerData and cmd24_Click, so the
// order is the boxes' order and the count must stay equal to m_fields' seven. The AOO and
// fiscal-code rows are found by their cell pointer, so their special handling follows them if rows
// move.
const OwnerField kOwnerFields[7] = {
    {"Text40", "Denominazione/Ragione sociale/Cognome nome", 70, &layout::kOwnerName},
    {"Text41", "Sede/Indirizzo/Città", 70, &layout::kOwnerSeat},
    {"Text42", "Codice Fiscale", 16, &layout::kOwnerFiscalCode},
    {"Text43", "Partita IVA", 11, &layout::kOwnerVatNumber},
    {"codiceAOO", "Codice AOO (facoltativo)", 16, &layout::kOwnerAooCode},
    {"Text8", "Password Excel (max 8 caratteri)", 8, &layout::kHostPassword},
    {"Text14", "Password Accesso Area", 8, &layout::kUsersPassword},
};

// Column widths of the users list, in twips, K to P.
constexpr int kUserColumnTwips[6] = {400, 1500, 1500, 1500, 1000, 3000};

const QString kWrongPassword = QStringLiteral("ERRORE: La Password  di Accesso è ERRATA");

// What Code 128 carries as it is, for the label's barcode.
const QRegularExpression kAooCode(QStringLiteral("^[A-Za-z0-9_.-]*$"));
// kAooCode's * also accepts zero characters, so an empty AOO code passes, as the optional field
// needs. This text is both the refusal shown by cmd24_Click and, without its "ERRORE: " prefix,
// the AOO box's tooltip.
const QString kAooCodeRefused =
    QStringLiteral("ERRORE: Il Codice AOO si scrive con lettere senza accenti, cifre e i segni - _ . (va nel codice a barre dell'etichetta)");

} // namespace

UsersPanel::UsersPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Utente/Password"), parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Frame7"));
    auto* layout = new QVBoxLayout(this);

    // The users who may log in.
    layout->addWidget(new QLabel(QStringLiteral("Inserisci/Modifica Utenti Abilitati")));
    auto* userGrid = new QGridLayout;
    userGrid->addWidget(new QLabel(QStringLiteral("ID")), 0, 0);
    m_id = new QLabel;
    m_id->setObjectName(QStringLiteral("Label59"));
    userGrid->addWidget(m_id, 1, 0);
    // Names and captions pair by index, giving m_user the order surname, first name, login,
    // password; Command7_Click builds UserEntry in that order, and ListView2_ItemClick fills the
    // boxes from list columns 1 to 4.
    const char* names[4] = {"Text44", "Text45", "Text46", "Text47"};
    const char* captions[4] = {"Cognome", "Nome", "UserID", "Password"};
    for (int i = 0; i < 4; ++i) {
        m_user[static_cast<size_t>(i)] = makeLineEdit(names[i]);
        addCaptionedField(userGrid, 0, i + 1, QString::fromLatin1(captions[i]), m_user[static_cast<size_t>(i)]);
    }
    layout->addLayout(userGrid);
    auto* userButtons = new QHBoxLayout;
    // Kept as a member because its caption is the add-or-change mode that Command7_Click and
    // setAddMode read and write.
    m_addOrModify = makeButton("Command7", QStringLiteral("&Abilita"));
    auto* remove = makeButton("Command23", QStringLiteral("&Cancella Utente"));
    auto* clear = makeButton("Command28", QStringLiteral("&Pulisci i campi"));
    auto* exit = makeButton("Command25", QStringLiteral("&Esci"));
    for (QPushButton* button : {m_addOrModify, remove, clear, exit})
        userButtons->addWidget(button);
    userButtons->addStretch();
    layout->addLayout(userButtons);
    auto* listCaption = new QLabel(QStringLiteral("Utenti Abilitati"));
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("ListView2"));
    m_list->setRootIsDecorated(false);
    m_list->setMinimumHeight(120);
    listCaption->setBuddy(m_list);
    // The list has no visible title of its own, so the caption's text becomes its accessible name.
    m_list->setAccessibleName(listCaption->text());
    layout->addWidget(listCaption);
    layout->addWidget(m_list, 1);

    // The owner and the two access passwords.
    layout->addWidget(new QLabel(QStringLiteral("Anagrafica Utente ")));
    auto* grid = new QGridLayout;
    // m_fields has seven slots and kOwnerFields seven rows, so the same i indexes both.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        auto* field = makeLineEdit(kOwnerFields[i].name, kOwnerFields[i].maxLength);
        auto* caption = new QLabel(QString::fromUtf8(kOwnerFields[i].caption));
        caption->setBuddy(field);
        // mid() skips the length of "ERRORE: ", so the tooltip starts at the explanation itself.
        if (kOwnerFields[i].cell == &layout::kOwnerAooCode)
            field->setToolTip(kAooCodeRefused.mid(QStringLiteral("ERRORE: ").size()));
        grid->addWidget(caption, static_cast<int>(i), 0);
        grid->addWidget(field, static_cast<int>(i), 1);
        m_fields[i] = field;
    }
    auto* saveOwner = makeButton("cmd24", QStringLiteral("&Inserici/Modifica"));
    // Row m_fields.size(), that is 7, is the first free row under the seven captioned boxes.
    grid->addWidget(saveOwner, static_cast<int>(m_fields.size()), 1, Qt::AlignLeft);
    layout->addLayout(grid);

    connect(m_list, &QTreeWidget::itemClicked, this, &UsersPanel::ListView2_ItemClick);
    // A row is loaded whether it is clicked or activated from the keyboard.
    connect(m_list, &QTreeWidget::itemActivated, this, &UsersPanel::ListView2_ItemClick);
    connect(m_addOrModify, &QPushButton::clicked, this, &UsersPanel::Command7_Click);
    connect(remove, &QPushButton::clicked, this, &UsersPanel::Command23_Click);
    connect(clear, &QPushButton::clicked, this, &UsersPanel::Command28_Click);
    connect(exit, &QPushButton::clicked, this, &UsersPanel::Command25_Click);
    connect(saveOwner, &QPushButton::clicked, this, &UsersPanel::cmd24_Click);
}

// Includes the two passwords, so after this the users-area and Excel passwords stand in plain text
// in their boxes.
void UsersPanel::showOwnerData()
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        showStoredText(m_fields[i], m_context.settings().text(*kOwnerFields[i].cell));
}

void UsersPanel::openArea()
{
    // The typing hidden, as wherever else a password is asked.
    const QString typed = m_context.dialogs
                              .passwordBox(this, kProductName, QStringLiteral("Digita  la Password  di Accesso Area Utenti"))
                              .value_or(QString());
    // A cancelled dialog becomes an empty string through value_or, so it is checked just like an
    // empty entry.
    const bool right = m_context.settings().isPassword(layout::kUsersPassword, typed);
    if (right) {
        // The boxes may have been emptied by another panel's clearing since:
        // what is shown is what the workbook holds.
        showOwnerData();
        show();
        refreshUsersList();
    }
    // An empty password opens the area, and is reported all the same.
    if (!right || typed.isEmpty())
        m_context.dialogs.message(this, kProductName, kWrongPassword, MessageIcon::None);
}

// Rebuilds the list from scratch: the headers are set first so the six sections exist when they
// are resized from twips, and each row's key goes into column 0's UserRole, which
// ListView2_ItemClick reads back into m_chosen.
void UsersPanel::refreshUsersList()
{
    m_list->clear();
    archive::UserTable& users = m_context.users();
    m_list->setHeaderLabels(users.headers());
    for (int i = 0; i < 6; ++i)
        m_list->header()->resizeSection(i, twipsToPixels(kUserColumnTwips[i], *m_list));
    QList<QTreeWidgetItem*> items;
    for (const archive::UserRow& row : users.rows()) {
        auto* item = new QTreeWidgetItem(row.texts);
        item->setData(0, Qt::UserRole, row.key);
        items << item;
    }
    // All items are added in one call rather than one by one.
    m_list->addTopLevelItems(items);
}

void UsersPanel::ListView2_ItemClick(QTreeWidgetItem* item)
{
    // Activation or click with no item leaves the current choice as it is.
    if (!item)
        return;
    // Column 0 is the id shown in Label59; column 3 is the login, kept for the self-deletion check
    // in Command23_Click.
    m_id->setText(item->text(0));
    m_chosen = item->data(0, Qt::UserRole).toLongLong();
    m_chosenLogin = item->text(3);
    for (int i = 0; i < 4; ++i)
        showStoredText(m_user[static_cast<size_t>(i)], item->text(i + 1));
    // From here Command7_Click treats the next press as a change to m_chosen.
    m_addOrModify->setText(QStringLiteral("&Modifica"));
}

// Only the choice and caption are reset; the four user boxes keep their text, and Command23_Click
// clears them itself.
void UsersPanel::setAddMode()
{
    m_id->clear();
    m_chosen.reset();
    m_addOrModify->setText(QStringLiteral("&Abilita"));
}

void UsersPanel::Command7_Click()
{
    // Every one of the four boxes must have text, the password included, for both adding and
    // changing.
    for (QLineEdit* field : m_user)
        if (field->text().isEmpty()) {
            m_context.dialogs.message(this, kProductName,
                                      QStringLiteral(" ERRORE- Tutti i  campi devono essere compilati per Abilitare gli Utenti"),
                                      MessageIcon::Information);
            return;
        }
    const layout::UserEntry user{m_user[0]->text(), m_user[1]->text(), m_user[2]->text(), m_user[3]->text()};
    QString error;

    // The mode is the exact caption text, so "&Abilita" here must match the captions set in the
    // constructor and setAddMode.
    if (m_addOrModify->text() == QLatin1String("&Abilita")) {
        // Answering No keeps the typed values and puts the cursor back on the surname.
        if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral(" Vuoi Abilitare questo Utente ?"))) {
            m_user[0]->setFocus();
            return;
        }
        // Under the next id, in the first row without a first name (an emptied one included).
        const auto added = m_context.users().add(user, error);
        // A full list has its own message; any other failure shows the text the table put into
        // error.
        if (added != archive::UserTable::Added::Yes) {
            m_context.dialogs.message(this, kProductName,
                                      added == archive::UserTable::Added::Full
                                          ? QStringLiteral(" ERRORE- L'elenco degli utenti è pieno: il foglio Varie non ha più righe libere !")
                                          : error,
                                      MessageIcon::Stop);
            return;
        }
        // The boxes keep the new user's values after adding; only the id label is cleared.
        m_id->clear();
        saveThenTell(m_context, this, QStringLiteral(" Quadrilo"), QStringLiteral("Operazione eseguita !"), MessageIcon::Information);
        refreshUsersList();
        return;
    }

    if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Vuoi modificare l'Utente  selezionato  ?")))
        return;
    // With no chosen row no change is attempted, and a failure that leaves error empty shows
    // nothing; in both cases the list is rebuilt and the workbook saved below.
    if (m_chosen && !m_context.users().change(*m_chosen, user, error) && !error.isEmpty()) {
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
        return;
    }
    refreshUsersList();
    // After a change the panel is back in add mode, with the boxes still holding the changed
    // values.
    setAddMode();
    m_context.saveWorkbook();
}

void UsersPanel::Command23_Click()
{
    // With no user chosen there is nothing to delete: no row is touched.
    if (m_id->text().isEmpty()) {
        m_context.dialogs.message(this, kProductName, QStringLiteral(" ERRORE: Selezionare prima l'Utente dall'elenco !"),
                                  MessageIcon::Information);
        return;
    }
    // Copied so that every check and the removal below act on the same row.
    const std::optional<long long> row = m_chosen;
    archive::UserTable& users = m_context.users();
    // Without a user who can log in nobody could ever enter the program again.
    if (row && !users.othersCanLogIn(*row)) {
        m_context.dialogs.message(
            this, kProductName,
            QStringLiteral(" ERRORE: Non si può eliminare l'ultimo Utente abilitato: nessuno potrebbe più entrare nel programma !"),
            MessageIcon::Stop);
        return;
    }
    // The default answer is No, so pressing Enter keeps the user.
    if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Vuoi eliminare l'Utente  selezionato  ?"), MessageIcon::None,
                                    DefaultAnswer::No))
        return;
    // A second confirmation when the chosen login is the one in use; skipped when nobody is
    // recorded as logged in.
    if (row && !m_context.loggedInUser.isEmpty() && m_chosenLogin == m_context.loggedInUser
        && !m_context.dialogs.askYesNo(this, kProductName,
                                       QStringLiteral("L'Utente selezionato è quello con cui si è entrati nel programma: "
                                                      "dopo l'uscita non potrà più entrare con il nome %1.\n"
                                                      "Vuoi eliminarlo ugualmente ?")
                                           .arg(m_context.loggedInUser),
                                       MessageIcon::None, DefaultAnswer::No))
        return;
    // error is scoped to this if, and the reported text is whatever remove put in it.
    if (QString error; row && !users.remove(*row, error)) {
        m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
        return;
    }
    // After a removal the boxes are emptied and the panel returns to add mode before the workbook
    // is saved.
    refreshUsersList();
    for (QLineEdit* field : m_user)
        field->clear();
    setAddMode();
    m_context.saveWorkbook();
}

// Only the four user boxes are emptied; m_chosen and the caption stay, so a following Command7
// still changes the chosen user.
void UsersPanel::Command28_Click()
{
    for (QLineEdit* field : m_user)
        field->clear();
}

void UsersPanel::Command25_Click()
{
    // Users are sorted before the panel hides, and the sorted order is what gets saved.
    m_context.users().sort();
    for (QLineEdit* field : m_user)
        field->clear();
    hide();
    m_context.saveWorkbook();
}

void UsersPanel::cmd24_Click()
{
    // Only the name box is required; the other six may be empty.
    if (m_fields[0]->text().isEmpty()) {
        m_context.dialogs.message(this, QStringLiteral(" Quadrilo"), QStringLiteral("ERRORE- Il Campo non può esser vuoto  !"),
                                  MessageIcon::Information);
        return;
    }
    // The code goes into the label's barcode: plain letters, digits and - _ .
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (kOwnerFields[i].cell == &layout::kOwnerAooCode && !kAooCode.match(m_fields[i]->text()).hasMatch()) {
            // The cursor is put in the AOO box, so the refused code can be corrected at once.
            m_context.dialogs.message(this, QStringLiteral(" Quadrilo"), kAooCodeRefused, MessageIcon::Information);
            m_fields[i]->setFocus();
            return;
        }
    // Cells are written in kOwnerFields order; a failure with an error text stops the loop,
    // leaving the earlier cells already set and nothing saved.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const layout::CellLocation& cell = *kOwnerFields[i].cell;
        QString text = m_fields[i]->text();
        if (&cell == &layout::kOwnerFiscalCode)
            text = text.toUpper();
        // The fiscal code is stored upper-cased while the box keeps what was typed.
        if (QString error; !m_context.settings().setText(cell, text, error) && !error.isEmpty()) {
            m_context.dialogs.message(this, QStringLiteral(" Quadrilo"), error, MessageIcon::Stop);
            return;
        }
    }
    // The message asks to note both passwords, since they are kept only in these cells.
    saveThenTell(m_context, this, QStringLiteral(" Quadrilo"),
                 QStringLiteral("Operazione eseguita !\nATTENZIONE , prima di uscire trascrivere il luogo sicuro le "
                                "Password Accesso al foglio di EXCEL\n e la Password Accesso AREA UTENTI "),
                 MessageIcon::Information);
}

} // namespace quadrilo::settings
