/*
 * Fills the two contact widgets other panels use from the address book, selecting the book's sheet
 * before reading it each time. The combo gets one entry per contact, with the contact's key as
 * item data. The tree gets a single column of names under the book's caption.
 */
#include "contacts/ContactLists.h"

#include "desktop/PanelContext.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>

namespace quadrilo::contacts {

void fillContactList(QComboBox& chooser, archive::AddressBook& book)
{
    chooser.clear();
    book.selectSheet();
    for (const archive::ContactEntry& entry : book.entries())
        chooser.addItem(entry.name, entry.key);
    // With index -1 no contact shows as chosen until the user picks one, even though the list is
    // full.
    chooser.setCurrentIndex(-1);
}

void fillContactPicker(QTreeWidget& picker, archive::AddressBook& book)
{
    picker.clear();
    picker.setColumnCount(1);
    picker.setHeaderLabels({book.nameCaption()});
    picker.header()->resizeSection(0, twipsToPixels(8000, picker));
    book.selectSheet();
    // Items are gathered first and added in one call rather than one by one.
    QList<QTreeWidgetItem*> items;
    for (const QString& name : book.names())
        items << new QTreeWidgetItem(QStringList{name});
    picker.addTopLevelItems(items);
}

} // namespace quadrilo::contacts
