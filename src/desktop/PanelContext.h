#pragma once

// What the panels of the main window share: the open workbook, the dialogs and
// desktop seams, and the two routines of the main window every panel calls.

#include "archive/AddressBook.h"
#include "archive/AttachmentStore.h"
#include "archive/WorkbookArchive.h"
#include "archive/LookupLists.h"
#include "archive/Settings.h"
#include "archive/UserTable.h"
#include "desktop/Desktop.h"
#include "desktop/Dialogs.h"
#include "desktop/Printers.h"
#include "store/Session.h"

#include "store/Layout.h"

#include <QDir>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QWidget;

namespace quadrilo {

// How the program writes dates and times, whatever the system locale.
inline const QString kDateFormat = QStringLiteral("dd/MM/yyyy");
inline const QString kTimeFormat = QStringLiteral("HH:mm:ss");
inline const QString kProductName = QStringLiteral("Quadrilo");
// Beside a command that opens Protocollo.xls or its folder, which the shared archive has not.
inline const QString kNotOnSharedArchive = QStringLiteral("Non disponibile con l'archivio condiviso: non c'è un file da aprire");

// The command off, saying why.
void holdBackOnSharedArchive(QWidget& control);
void holdBackOnSharedArchive(QAction& command);

struct PanelContext {
    // The open workbook; none when the program works on the shared archive.
    store::WorkbookSession* session;
    Dialogs& dialogs;
    Desktop& desktop;
    Clock& clock;
    Printers& printers;
    QString programFolder;
    // The login name the user entered with.
    QString loggedInUser;
    // Empties every field of the main window and shows the next number again.
    std::function<void()> clearFields;
    // Saves the workbook; false when it failed (the user has been told).
    std::function<bool()> saveWorkbook;
    // Reloads the drop-downs that offer the lookup lists, after a list changed.
    std::function<void()> lookupListsChanged;
    // Where the archive's parts are kept: the workbook's sheets unless set.
    struct Parts {
        // The shared archive's connection, when the program works on one.
        archive::Database* database = nullptr;
        std::shared_ptr<archive::LookupLists> lookupLists;
        std::shared_ptr<archive::AddressBook> addressBook;
        std::shared_ptr<archive::Settings> settings;
        std::shared_ptr<archive::UserTable> users;
        // The registers' records with their history, for the legal register.
        std::shared_ptr<archive::Archive> records;
        // The protocols' files: Prot beside the program's workbook unless set.
        std::shared_ptr<archive::AttachmentStore> attachments;
    } parts;

    archive::LookupLists& lists() { return part(parts.lookupLists, [&] { return archive::workbookLookupLists(workbook()); }); }
    archive::AddressBook& contacts() { return part(parts.addressBook, [&] { return archive::workbookAddressBook(workbook()); }); }
    archive::Settings& settings() { return part(parts.settings, [&] { return archive::workbookSettings(workbook()); }); }
    archive::UserTable& users() { return part(parts.users, [&] { return archive::workbookUserTable(workbook()); }); }
    archive::Archive& records()
    {
        return part(parts.records, [&] { return std::make_unique<archive::WorkbookArchive>(workbook()); });
    }

    archive::AttachmentStore& attachments()
    {
        return part(parts.attachments, [&] { return archive::folderAttachments(QDir(programFolder).filePath(store::layout::kAttachmentFolder)); });
    }

    store::Workbook& workbook() const { return session->workbook(); }
    bool onSharedArchive() const { return parts.database != nullptr; }

private:
    template <typename T, typename Make>
    static T& part(std::shared_ptr<T>& kept, Make make)
    {
        if (!kept)
            kept = make();
        return *kept;
    }
};

// The parts of the shared archive on database, which must outlive them.
PanelContext::Parts sharedArchiveParts(archive::Database& database);

// Saves the session's workbook. A failure is told in a message box and the
// previous file stays; on the first save of a file whose extra content is not
// written back, the user is told where the original was kept.
bool saveWorkbook(store::WorkbookSession& session, Dialogs& dialogs, QWidget* parent);

// What is done is said only once it is on disk: the workbook is saved, then
// the message is shown; a failed save has been told instead. True when saved.
bool saveThenTell(PanelContext& context, QWidget* parent, const QString& title, const QString& text, MessageIcon icon);

// Twips (1/1440 inch) to pixels at the widget's screen resolution.
int twipsToPixels(int twips, const QWidget& widget);

} // namespace quadrilo
