#pragma once

// The address book: contacts with the texts of the columns A (the id) to Q
// of sheet Cliente, kept in order of name, and the id the next one gets.
// A workbook keeps them in Cliente; the shared archive in its contacts
// table. The book runs from its first contact down to the first one without
// a name, as the sheet down to its first empty name.

#include "store/Layout.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace quadrilo::store {
class Workbook;
}

namespace quadrilo::archive {

class Database;

using ContactTexts = std::array<QString, store::layout::contact::kHeaderCount>;

// A contact as the lists offer it: where it is kept (a sheet row, a key of
// the server) and its name.
struct ContactEntry {
    long long key = 0;
    QString name;
};

class AddressBook {
public:
    enum class Added { Yes, Full, Failed };

    virtual ~AddressBook() = default;
    // The contacts in the book's order; empty when the archive did not answer.
    virtual std::vector<ContactEntry> entries() = 0;
    QStringList names();
    // A workbook's sheet Cliente becomes the active one, as the lists of
    // contacts leave it.
    virtual void selectSheet() {}
    // The caption of the names (Cliente!B1).
    virtual QString nameCaption() = 0;
    virtual std::optional<ContactTexts> contact(long long key) = 0;
    // The name of the first contact whose e-mail address is address (case
    // not counting).
    virtual std::optional<QString> nameWithEmail(const QString& address) = 0;

    // The next contact's id as kept ("" when none is); an empty one set to 1 first.
    virtual QString nextId() = 0;
    virtual void startNextId() = 0;
    virtual bool setNextId(double id, QString& error) = 0;

    // A new contact (texts B to Q) under the next id, which goes to id; the
    // book sorted by name again. Full when it would not fit a sheet.
    virtual Added add(const ContactTexts& texts, long long& id, QString& error) = 0;
    // The contact's texts B to Q, and its id when texts' is a number;
    // refused (why in error) on the server when the contact no longer reads
    // as before, as read when it was chosen.
    virtual bool change(long long key, const ContactTexts& before, const ContactTexts& texts, QString& error) = 0;
    // The first contact, down the run of ids from the first, whose id is id:
    // removed; false when none has it, nullopt when the archive failed.
    virtual std::optional<bool> removeById(double id, QString& error) = 0;
};

// The book of the workbook's sheet Cliente (keys are its rows).
std::unique_ptr<AddressBook> workbookAddressBook(store::Workbook& workbook);
// The book of the shared archive; database must outlive it.
std::unique_ptr<AddressBook> sharedAddressBook(Database& database);

// The setting of the shared archive that keeps the next contact's id.
inline const QString kNextContactIdSetting = QStringLiteral("contatto_progressivo");

} // namespace quadrilo::archive
