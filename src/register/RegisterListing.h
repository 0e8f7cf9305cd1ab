#pragma once

// What the protocol panel asks of its register list (ListView1), whatever
// keeps the register: the workbook's list holds the register's rows, the
// shared archive's reads pages from the server as they are shown.

#include "archive/Records.h"
#include "register/RegisterList.h"
#include "register/RegisterSearch.h"

#include <QAbstractItemModel>

#include <memory>
#include <optional>
#include <vector>

class QTreeView;

namespace quadrilo::archive {
class Database;
}

namespace quadrilo::protocol {

class RegisterListing {
public:
    virtual ~RegisterListing() = default;

    virtual QAbstractItemModel& model() = 0;
    // The register into the list, the search kept; with rebuild the headers
    // and the widths too. With bothRegisters both registers, Entrata first;
    // closed years' files come before, read only.
    virtual void fill(QTreeView& view, RegisterKind kind, bool bothRegisters, const std::vector<store::Workbook*>& closedYears,
                      bool rebuild) = 0;
    // Empties the list.
    virtual void clear() = 0;
    virtual void setSearch(const RegisterSearch& search) = 0;
    virtual const RegisterSearch& search() const = 0;
    // How many records the list's registers hold, shown or not.
    virtual int recordCount() const = 0;

    // A list row's record: where it is kept (source 0: the archive; 1, 2…:
    // a closed year's file), the version read, columns A to K as stored.
    struct Entry {
        archive::RecordId id;
        int source = 0;
        long long version = 0;
        RegisterListModel::RowTexts texts;
    };
    virtual std::optional<Entry> entry(int listRow) const = 0;
    virtual std::optional<int> listRowOf(const archive::RecordId& id) const = 0;
    // The newest record shown of that register, at the list's bottom.
    virtual std::optional<int> newestListRow(RegisterKind kind, QDate today) const = 0;
    virtual bool anyCancelled() const = 0;
    // A record registered here: false when the list must be filled again to show it.
    virtual bool added(const archive::RecordId& id) = 0;
    // A record deleted here: it leaves the list.
    virtual void removed(const archive::RecordId& id) = 0;
    // The list in order of number (first of the correspondent's name), up
    // or down, for this desk only; false when the list cannot order itself
    // (a workbook's follows its sheet, sorted instead).
    virtual bool orderBy(bool ascending, bool byCorrespondent)
    {
        (void)ascending;
        (void)byCorrespondent;
        return false;
    }
};

// The list of the workbook's registers (ids are sheet rows).
std::unique_ptr<RegisterListing> workbookListing(store::Workbook& workbook, QObject* parent);
// The list of the shared archive's registers, kept up to date as other
// workstations work; told failures go to failed.
std::unique_ptr<RegisterListing> sharedListing(archive::Database& database, QObject* parent);

} // namespace quadrilo::protocol
