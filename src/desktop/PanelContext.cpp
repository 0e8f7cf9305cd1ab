/*
 * Helpers that every main-window panel shares. sharedArchiveParts builds each archive part on one
 * database connection, for PanelContext to use in place of the workbook's sheets.
 * holdBackOnSharedArchive turns a widget or action off with the reason as its tooltip.
 * saveWorkbook saves and reports failure or a kept original in a message box. saveThenTell shows
 * its message only after a save succeeds. twipsToPixels converts layout measures to screen pixels.
 */
#include "desktop/PanelContext.h"

#include "archive/DatabaseArchive.h"

#include "store/ErrorText.h"

#include <QAction>
#include <QWidget>

namespace quadrilo {

// Every part is built on the same database, so all of them read and write one archive; setting
// database is also what makes onSharedArchive() true.
PanelContext::Parts sharedArchiveParts(archive::Database& database)
{
    PanelContext::Parts parts;
    parts.database = &database;
    parts.lookupLists = archive::sharedLookupLists(database);
    parts.addressBook = archive::sharedAddressBook(database);
    parts.settings = archive::sharedSettings(database);
    parts.users = archive::sharedUserTable(database);
    parts.records = std::make_shared<archive::DatabaseArchive>(database);
    parts.attachments = archive::sharedAttachments(database);
    return parts;
}

void holdBackOnSharedArchive(QWidget& control)
{
    control.setEnabled(false);
    control.setToolTip(kNotOnSharedArchive);
}

void holdBackOnSharedArchive(QAction& command)
{
    command.setEnabled(false);
    command.setToolTip(kNotOnSharedArchive);
}

bool saveWorkbook(store::WorkbookSession& session, Dialogs& dialogs, QWidget* parent)
{
    // The failure message tells the user that the last operation stays in memory and goes to disk
    // with the next save that succeeds; the caller gets false and should not report success.
    auto saved = session.save();
    if (!saved) {
        dialogs.message(parent, kProductName,
                        QStringLiteral("ERRORE: ") + store::sessionErrorText(saved.error())
                            + QStringLiteral("\nL'ultima operazione NON è registrata nel file: resta nel programma aperto "
                                             "e sarà salvata con il prossimo salvataggio riuscito."),
                        MessageIcon::Stop);
        return false;
    }
    // A kept original is told as information, not as an error: the save still succeeded and true
    // is returned.
    if (!saved->keptOriginal.isEmpty())
        dialogs.message(parent, kProductName, store::keptOriginalText(session.droppedContent(), saved->keptOriginal),
                        MessageIcon::Information);
    return true;
}

bool saveThenTell(PanelContext& context, QWidget* parent, const QString& title, const QString& text, MessageIcon icon)
{
    // context.saveWorkbook has already told the user about a failure, so no second message is
    // shown here.
    if (!context.saveWorkbook())
        return false;
    context.dialogs.message(parent, title, text, icon);
    return true;
}

int twipsToPixels(int twips, const QWidget& widget)
{
    // Adding 720, half of 1440, rounds to the nearest pixel: 100 twips at 96 dpi give (9600 + 720)
    // / 1440 = 7, where the exact value is 6.67.
    return (twips * widget.logicalDpiX() + 720) / 1440;
}

} // namespace quadrilo
