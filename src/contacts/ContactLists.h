#pragma once

// The lists of contacts other panels offer: the address book's names in its
// order, each entry carrying the contact's key (Qt::UserRole).

#include "archive/AddressBook.h"

class QComboBox;
class QTreeWidget;

namespace quadrilo::contacts {

using archive::ContactTexts;

// FillContactList: the contact chooser gets the names; sheet Cliente is
// selected.
void fillContactList(QComboBox& chooser, archive::AddressBook& book);
// FillContactPicker: one column headed by the names' caption, 8000 twips
// wide, one item per name.
void fillContactPicker(QTreeWidget& picker, archive::AddressBook& book);

} // namespace quadrilo::contacts
