/*
 * Settings group box holding five lookup lists, each a selector plus an edit box, with insert,
 * modify and clear buttons working on them. Choosing a value copies it into its box, highlights
 * the box and locks the other selectors until a change or Pulisci resets them. It also holds a
 * checkbox that switches the compliant register, with a confirmation to turn it on and the users'
 * password to turn it off, and a choice of label sheet stored in the settings. Column numbers
 * passed to the helpers run from 1 to 5, one more than the array index.
 */
#include "settings/SettingsPanel.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "desktop/Controls.h"
#include "settings/LookupLists.h"
#include "store/Layout.h"
#include "store/Sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace quadrilo::settings {

namespace {

// Shown under the checkbox and repeated in the question asked before the register is turned on.
const QString kCompliantExplained =
    QStringLiteral("Le registrazioni non si eliminano ma si annullano, con il motivo; numero e data sono dati dal programma "
                   "e non si modificano; la modifica di mittente/destinatario, oggetto, data e tipo del documento chiede il motivo. "
                   "La numerazione riparte da 1 ogni anno e il numero si legge con l'anno: 0000001/2027.");

const QString kNothingToInsert =
    QStringLiteral("Scrivi il nuovo valore nella casella «Inserisci/Modifica» del suo elenco, poi premi «Inserisci».");
const QString kNothingToModify =
    QStringLiteral("Scegli prima in «Seleziona» il valore da modificare, correggilo nella casella accanto, poi premi «Modifica».");

// Object names of the selector and edit box, and the caption, for one list row.
struct ListRow {
    const char* selector;
    const char* editBox;
    const char* caption;
};
// Columns A to E of Varie.
constexpr ListRow kRows[SettingsPanel::kListCount] = {
    {"Combo9", "Text34", "Tipo Corrispondenza"},
    {"Combo10", "Text35", "Tipo Documento"},
    {"Combo11", "Text36", "Settore di appartenenza"},
    {"Combo12", "Text37", "Assegnata a :"},
    {"Combo13", "Text38", "Tipo Contatto"},
};

// Column numbers 1 to 5, walked by Command9_Click to see whether any list has something to modify.
constexpr std::array<int, SettingsPanel::kListCount> kColumns{1, 2, 3, 4, 5};

} // namespace

SettingsPanel::SettingsPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Impostazioni"), parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Frame4"));
    auto* layout = new QVBoxLayout(this);
    m_layout = layout;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Sezione Protocollo")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Seleziona ")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Inserisci/Modifica")), 0, 2);

    auto* insert = makeButton("Command1", QStringLiteral("Inserisci"));
    auto* modify = makeButton("Command9", QStringLiteral("Modifica"));
    auto* clear = makeButton("Command3", QStringLiteral("&Pulisci"));
    auto* print = makeButton("Command13", QStringLiteral("&Stampa"));
    m_print = print;
    m_exit = makeButton("Command2", QStringLiteral("&Esci"));
    connect(insert, &QPushButton::clicked, this, &SettingsPanel::Command1_Click);
    connect(modify, &QPushButton::clicked, this, &SettingsPanel::Command9_Click);
    connect(clear, &QPushButton::clicked, this, &SettingsPanel::Command3_Click);

    for (int i = 0; i < kListCount; ++i) {
        // List E sits under its own caption.
        const int row = i < 4 ? i + 1 : i + 2;
        if (i == 4)
            grid->addWidget(new QLabel(QStringLiteral("Sezione Contatti")), 5, 0);
        auto* selector = new QComboBox;
        selector->setObjectName(QString::fromLatin1(kRows[i].selector));
        // Kept non-editable, so fillLookupList leaves these selectors with no entry chosen.
        selector->setEditable(false);
        auto* editBox = new QLineEdit;
        editBox->setObjectName(QString::fromLatin1(kRows[i].editBox));
        auto* caption = new QLabel(QString::fromUtf8(kRows[i].caption));
        caption->setBuddy(selector);
        editBox->setAccessibleName(caption->text());
        editBox->setPlaceholderText(QStringLiteral("nuovo valore"));
        grid->addWidget(caption, row, 0);
        grid->addWidget(selector, row, 1);
        grid->addWidget(editBox, row, 2);
        m_selectors[static_cast<size_t>(i)] = selector;
        m_editBoxes[static_cast<size_t>(i)] = editBox;
        // activated fires only on a user's choice, so refilling a selector never starts editing.
        connect(selector, &QComboBox::activated, this, [this, i] { selectorChosen(i + 1); });
    }
    grid->addWidget(insert, 1, 3);
    grid->addWidget(modify, 1, 4);
    grid->addWidget(clear, 3, 3);
    grid->addWidget(print, 3, 4);
    grid->addWidget(m_exit, 5, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    m_compliant = new QCheckBox(store::layout::kCompliantRegisterCaption);
    m_compliant->setObjectName(QStringLiteral("checkCompliant"));
    auto* explained = new QLabel(kCompliantExplained);
    explained->setWordWrap(true);
    layout->addWidget(m_compliant);
    layout->addWidget(explained);
    connect(m_compliant, &QCheckBox::clicked, this, &SettingsPanel::compliantClicked);

    // Where the protocol's label is printed.
    m_labelSheet = new QComboBox;
    m_labelSheet->setObjectName(QStringLiteral("labelSheet"));
    m_labelSheet->addItem(QStringLiteral("su una stampante di etichette"), QString());
    m_labelSheet->addItem(QStringLiteral("su fogli A4 di 3 x 8 etichette (70 x 37 mm)"), QStringLiteral("3x8"));
    m_labelSheet->addItem(QStringLiteral("su fogli A4 di 3 x 7 etichette (70 x 42 mm)"), QStringLiteral("3x7"));
    m_labelSheet->addItem(QStringLiteral("su fogli A4 di 2 x 8 etichette (105 x 37 mm)"), QStringLiteral("2x8"));
    m_labelSheet->addItem(QStringLiteral("su fogli A4 di 2 x 7 etichette (105 x 42 mm)"), QStringLiteral("2x7"));
    auto* labelRow = new QHBoxLayout;
    auto* labelCaption = new QLabel(QStringLiteral("Etichette del protocollo:"));
    labelCaption->setBuddy(m_labelSheet);
    labelRow->addWidget(labelCaption);
    labelRow->addWidget(m_labelSheet);
    labelRow->addStretch();
    layout->addLayout(labelRow);
    // The stored value is the item's data: empty for a label printer, otherwise a sheet code such
    // as "3x8". The workbook is saved only when setText succeeds; a failure with no error text
    // shows nothing.
    connect(m_labelSheet, &QComboBox::activated, this, [this](int index) {
        if (QString error; m_context.settings().setText(store::layout::kLabelSheet, m_labelSheet->itemData(index).toString(), error))
            m_context.saveWorkbook();
        else if (!error.isEmpty())
            m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
    });
    // The trailing stretch has to stay last; setUtilitySection inserts before it.
    layout->addStretch();
}

void SettingsPanel::showEvent(QShowEvent* event)
{
    // Both controls are refreshed from the stores on every show. A stored label sheet that matches
    // no entry gives -1, which becomes index 0.
    m_compliant->setChecked(m_context.records().compliantRegister());
    const QString stored = m_context.settings().text(store::layout::kLabelSheet);
    m_labelSheet->setCurrentIndex(std::max(0, m_labelSheet->findData(stored)));
    QGroupBox::showEvent(event);
}

void SettingsPanel::compliantClicked(bool on)
{
    archive::Archive& store = m_context.records();
    // The click has already toggled the box, so it is set back to the stored state and any refusal
    // below leaves it showing what is stored.
    m_compliant->setChecked(store.compliantRegister());   // until it is done
    if (on) {
        if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Attivare il registro conforme al DPR 445/2000 ?\n") + kCompliantExplained))
            return;
    } else {
        const auto typed = m_context.dialogs.passwordBox(this, kProductName, QStringLiteral("Digita  la Password  di Accesso Area Utenti"));
        if (!typed)
            return;
        // Turning the register off needs the users' password; a wrong one ends the click.
        if (!m_context.settings().isPassword(store::layout::kUsersPassword, *typed)) {
            m_context.dialogs.message(this, kProductName, QStringLiteral("ERRORE: La Password  di Accesso è ERRATA"), MessageIcon::None);
            return;
        }
    }
    // If beginChange fails, finishChange is never called. The change records the logged-in user
    // and the clock's time.
    if (!store.beginChange() || !store.finishChange(archive::LegalRegister(store).setCompliant(on, m_context.loggedInUser, m_context.clock.now()))) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("ERRORE: l'impostazione non è stata cambiata."), MessageIcon::Stop);
        return;
    }
    m_compliant->setChecked(on);
    saveThenTell(m_context, this, kProductName,
                 on ? QStringLiteral("Operazione eseguita: registro conforme al DPR 445/2000 attivato")
                    : QStringLiteral("Operazione eseguita: registro conforme al DPR 445/2000 disattivato"),
                 MessageIcon::Information);
}

void SettingsPanel::setUtilitySection(QWidget* section)
{
    // Inserted at count() - 1, just above the trailing stretch the constructor added last.
    m_layout->insertWidget(m_layout->count() - 1, section);
}

void SettingsPanel::openEditBoxes()
{
    // Enables every box and drops the highlight, leaving the selectors as they are.
    for (QLineEdit* box : m_editBoxes) {
        box->setEnabled(true);
        setEditing(box, false);
    }
}

void SettingsPanel::resetEditing()
{
    // Re-enables the selectors and drops the highlight, without touching the boxes' texts.
    setSelectorsEnabled(true);
    for (QLineEdit* box : m_editBoxes)
        setEditing(box, false);
}

void SettingsPanel::setSelectorsEnabled(bool enabled)
{
    for (QComboBox* selector : m_selectors)
        selector->setEnabled(enabled);
}

void SettingsPanel::setEditing(QLineEdit* box, bool editing)
{
    // Yellow while a chosen value is edited; otherwise the style's own colour.
    box->setStyleSheet(editing ? QStringLiteral("QLineEdit { background-color: rgb(255, 255, 0); }") : QString());
}

void SettingsPanel::selectorChosen(int column)
{
    QComboBox* chosen = selector(column);
    // A selector with no current text starts no editing.
    if (chosen->currentText().isEmpty())
        return;
    QLineEdit* box = editBox(column);
    box->setEnabled(true);
    box->setText(chosen->currentText());
    setEditing(box, true);
    box->setFocus();
    // Only the chosen selector stays enabled, so one list is edited at a time until the selectors
    // are enabled again.
    for (QComboBox* other : m_selectors)
        other->setEnabled(other == chosen);
}

void SettingsPanel::Command1_Click()
{
    // With every box empty there is nothing to insert: a hint is shown and the first box gets the
    // focus.
    if (std::all_of(m_editBoxes.begin(), m_editBoxes.end(), [](QLineEdit* box) { return box->text().isEmpty(); })) {
        m_context.dialogs.message(this, kProductName, kNothingToInsert, MessageIcon::Information);
        m_editBoxes.front()->setFocus();
        return;
    }
    // Every value typed is inserted, each with its question: the texts are
    // taken before the first insertion empties the boxes.
    std::array<QString, kListCount> typed;
    for (int column = 1; column <= kListCount; ++column)
        typed[static_cast<size_t>(column - 1)] = editBox(column)->text();
    // Each filled box asks its own question. A no clears that box and stops the loop; later boxes
    // keep their texts.
    for (int column = 1; column <= kListCount; ++column) {
        QLineEdit* box = editBox(column);
        const QString value = typed[static_cast<size_t>(column - 1)];
        if (value.isEmpty())
            continue;
        if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral(" Vuoi effettuare l'inserimento ?"))) {
            box->clear();
            box->setFocus();
            return;
        }
        QString error;
        // Full gets a fixed message; any other failure shows the store's own error text.
        const auto added = m_context.lists().add(column, value, error);
        if (added != archive::LookupLists::Added::Yes) {
            m_context.dialogs.message(this, kProductName,
                                      added == archive::LookupLists::Added::Full
                                          ? QStringLiteral(" ERRORE- L'elenco è pieno: la colonna non ha più celle libere !")
                                          : error,
                                      MessageIcon::Stop);
            return;
        }
        // Each value is saved and announced on its own, so values in lists A and C give two
        // questions and two saves.
        saveThenTell(m_context, this, kProductName, QStringLiteral("Operazione eseguita !"), MessageIcon::Information);
        m_context.clearFields();
        // The boxes of the lists still to come keep their values.
        for (int later = column + 1; later <= kListCount; ++later)
            editBox(later)->setText(typed[static_cast<size_t>(later - 1)]);
        setSelectorsEnabled(true);
        setEditing(box, false);   // open for the next value
        // Only this column's selector is refilled; being non-editable, it ends with nothing
        // chosen.
        fillLookupList(m_context.lists(), column, *selector(column));
        // The callback is optional and is called only when set.
        if (m_context.lookupListsChanged)
            m_context.lookupListsChanged();
    }
}

void SettingsPanel::Command9_Click()
{
    // A list qualifies when its selector has an entry chosen and its box is not empty.
    const auto chosenAndEdited = [this](int column) { return selector(column)->currentIndex() >= 0 && !editBox(column)->text().isEmpty(); };
    if (std::none_of(kColumns.begin(), kColumns.end(), chosenAndEdited)) {
        m_context.dialogs.message(this, kProductName, kNothingToModify, MessageIcon::Information);
        return;
    }
    for (int column = 1; column <= kListCount; ++column) {
        QComboBox* chosen = selector(column);
        QLineEdit* box = editBox(column);
        const QString value = box->text();
        // The selector's index is passed as the entry's position, since fillLookupList fills the
        // selector in list order.
        const int position = chosen->currentIndex();
        if (position < 0 || value.isEmpty())
            continue;
        // A no stops the loop for every remaining list, with nothing cleared.
        if (!m_context.dialogs.askYesNo(this, kProductName, QStringLiteral("Vuoi modificare il campo ? ")))
            return;
        // The message and the stop come only when replace fails with error text; a failure without
        // text carries on to the save.
        if (QString error; !m_context.lists().replace(column, position, value, error) && !error.isEmpty()) {
            m_context.dialogs.message(this, kProductName, error, MessageIcon::Stop);
            return;
        }
        saveThenTell(m_context, this, kProductName, QStringLiteral("Operazione eseguita !"), MessageIcon::Information);
        m_context.clearFields();
        setEditing(box, false);
        setSelectorsEnabled(true);
        fillLookupList(m_context.lists(), column, *chosen);
        if (m_context.lookupListsChanged)
            m_context.lookupListsChanged();
    }
}

void SettingsPanel::Command3_Click()
{
    // Everything is deselected afterwards, so Command9_Click finds nothing chosen until a new
    // selection.
    m_context.clearFields();
    resetEditing();
    // Nothing stays chosen for a later "Modifica".
    for (QComboBox* chosen : m_selectors)
        chosen->setCurrentIndex(-1);
}

} // namespace quadrilo::settings
