/*
 * Shows the address book names in a one-column list with a search field above it and reports a
 * chosen name through contactChosen. open loads the names both into the list and into m_finder.
 * Each change of the search text rebuilds the list from m_finder's matches, in the order find
 * gives them. A click or activation emits contactChosen alone; Enter in the search field emits
 * contactChosen and then contactTaken for the current item. Escape presses Esci.
 */
#include "contacts/ContactPicker.h"

#include "contacts/ContactLists.h"
#include "store/Layout.h"
#include "store/Sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quadrilo::contacts {

ContactPicker::ContactPicker(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Seleziona Contatto"), parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("Frame8"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("ListView3"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(1);
    m_list->setMinimumHeight(120);
    auto* hint = new QLabel(QStringLiteral("Clicca sul contatto da selezionare e poi ESCI"));
    hint->setBuddy(m_list);
    m_list->setAccessibleName(title());
    m_exit = new QPushButton(QStringLiteral("&Esci"));
    m_exit->setObjectName(QStringLiteral("Command6"));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText(QStringLiteral("Scrivi parte del nome, poi Invio"));
    auto* searchCaption = new QLabel(QStringLiteral("Cerca ne&lla rubrica:"));
    searchCaption->setBuddy(m_search);
    m_search->setAccessibleName(QStringLiteral("Cerca contatto"));
    // Both the search field and the list are watched, so keys typed into either reach eventFilter.
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &ContactPicker::narrow);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchCaption);
    searchRow->addWidget(m_search, 1);
    layout->addLayout(searchRow);
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    row->addWidget(hint, 1);
    row->addWidget(m_exit);
    layout->addLayout(row);

    // A click chooses a name without emitting contactTaken, so the picker stays open.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item)
            emit contactChosen(item->text(0));
    });
    // Enter on an item chooses it too, for the keyboard.
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item)
            emit contactChosen(item->text(0));
    });
}

void ContactPicker::open()
{
    // The picker is shown first; when the book has no names, the message appears and the picker
    // hides again.
    show();
    const QStringList names = m_context.contacts().names();
    if (names.isEmpty()) {
        m_context.dialogs.message(this, kProductName, QStringLiteral("ERRORE: Non c'è alcun Cliente inserito !"),
                                  MessageIcon::Information);
        hide();
        return;
    }
    fillContactPicker(*m_list, m_context.contacts());
    // m_finder gets the same names that fillContactPicker listed, so narrowing searches exactly
    // what was shown.
    m_finder.setNames(names);
    m_search->clear();
    m_search->setFocus();
}

void ContactPicker::narrow(const QString& typed)
{
    // Clearing the list also drops the current item, so a leftover choice cannot survive a new
    // search.
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (const int i : m_finder.find(typed))
        items << new QTreeWidgetItem(QStringList{m_finder.names()[i]});
    m_list->addTopLevelItems(items);
    // The first match becomes current only when something is typed, so Enter on an empty search
    // takes nothing.
    if (!items.isEmpty() && !typed.trimmed().isEmpty())
        m_list->setCurrentItem(items.front());
}

bool ContactPicker::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched != m_search && watched != m_list) || event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const auto* pressed = static_cast<QKeyEvent*>(event);
    const int key = pressed->key();
    if (key == Qt::Key_Escape) {
        m_exit->click();
        return true;
    }
    if (watched == m_list) {
        // Letters typed over the list go on narrowing it.
        const QString text = pressed->text();
        // Keys with no printable text, or with Ctrl or Alt held, keep their usual meaning in the
        // list.
        if (text.isEmpty() || !text.front().isPrint() || (pressed->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return QGroupBox::eventFilter(watched, event);
        // The character moves into the search field, and its textChanged signal narrows the list
        // through narrow.
        m_search->setFocus();
        m_search->insert(text);
        return true;
    }
    // The arrows move through the names while the typing goes on; Enter
    // takes the one chosen and closes the picker.
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // A new key event without the original modifiers is sent to the list, so the list's
        // current item moves while the focus stays in the search field.
        QKeyEvent moved(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(m_list, &moved);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with no current item is still consumed and does nothing.
        if (QTreeWidgetItem* chosen = m_list->currentItem()) {
            emit contactChosen(chosen->text(0));
            emit contactTaken();
        }
        return true;
    default:
        return QGroupBox::eventFilter(watched, event);
    }
}

} // namespace quadrilo::contacts
