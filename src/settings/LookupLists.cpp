/*
 * Refills a combo box with one lookup list's entries, keeping an editable box's shown text and
 * leaving a fixed list with nothing chosen.
 */
#include "settings/LookupLists.h"

#include "store/Layout.h"
#include "store/Sheet.h"

#include <QComboBox>
#include <QStringList>

namespace quadrilo::settings {

void fillLookupList(archive::LookupLists& lists, int column, QComboBox& control)
{
    const QStringList entries = lists.entries(column);

    const QString shown = control.currentText();
    control.clear();
    control.addItems(entries);
    if (control.isEditable())
        control.setEditText(shown);
    else
        control.setCurrentIndex(-1);
}

} // namespace quadrilo::settings
