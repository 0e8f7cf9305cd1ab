/*
 * Two implementations of the panel's register list behind one interface, made by the two factory
 * functions at the end. The workbook listing forwards to a RegisterListModel filled from the
 * sheets: it appends or removes single records when it can, and otherwise rebuilds through
 * loadRegisterList or refreshRegisterList. The shared listing keeps the register, the search and
 * the order itself. Whenever any of these changes, it turns them into one ProtocolQuery, and
 * SharedRegisterListModel and the archive do the reading and counting. The shared listing takes no
 * closed years' files.
 */
#include "register/RegisterListing.h"

#include "register/SharedRegisterList.h"
#include "store/Layout.h"

#include <QTreeView>

namespace quadrilo::protocol {

namespace {

class WorkbookListing final : public RegisterListing {
public:
    // The model becomes a QObject child of parent. The workbook is held by reference, so it must
    // outlive this listing.
    WorkbookListing(store::Workbook& workbook, QObject* parent) : m_workbook(workbook), m_model(parent) {}

    QAbstractItemModel& model() override { return m_model; }

    void fill(QTreeView& view, RegisterKind kind, bool bothRegisters, const std::vector<store::Workbook*>& closedYears,
              bool rebuild) override
    {
        if (rebuild)
            loadRegisterList(view, m_model, m_workbook, kind, bothRegisters, closedYears);
        else
            refreshRegisterList(m_model, m_workbook, kind, bothRegisters, closedYears);
    }

    // Empties by giving the model no records; the model's clear() would drop every column as well.
    void clear() override { m_model.setRecords({}, m_workbook); }
    void setSearch(const RegisterSearch& search) override { m_model.setSearch(search); }
    const RegisterSearch& search() const override { return m_model.search(); }
    int recordCount() const override { return m_model.recordCount(); }

    std::optional<Entry> entry(int listRow) const override
    {
        // record() indexes the shown rows unchecked, so out-of-range rows are turned away here.
        if (listRow < 0 || listRow >= m_model.rowCount())
            return std::nullopt;
        const RegisterRecord& record = m_model.record(listRow);
        // A workbook keeps no versions, so version is 0. The texts come from rowTexts: the number
        // as stored, without the displayed year.
        return Entry{archive::RecordId{record.kind, record.sheetRow}, record.source, 0, m_model.rowTexts(listRow)};
    }

    std::optional<int> listRowOf(const archive::RecordId& id) const override
    {
        // In this listing an id's key is the record's sheet row.
        return m_model.listRowOf(id.kind, static_cast<int>(id.key));
    }

    std::optional<int> newestListRow(RegisterKind kind, QDate today) const override { return m_model.newestListRow(kind, today); }
    bool anyCancelled() const override { return m_model.anyCancelled(); }

    bool added(const archive::RecordId& id) override
    {
        // The new record after the last: the list takes it without reading the register again.
        const auto sheet = m_workbook.sheet(store::layout::registerSheetName(id.kind));
        const int row = static_cast<int>(id.key);
        // Three checks, in order: the sheet exists; the number column of the row below is empty,
        // so the row is the register's last; and the model accepts the row as the next of its run.
        // For example, new row 15 with row 16 empty is read and appended. Any failure returns
        // false, and the caller refills the list.
        return sheet && sheet->isEmpty(row + 1, store::layout::reg::kNumber) && m_model.appendRecord(readRegisterRow(*sheet, row, id.kind));
    }

    void removed(const archive::RecordId& id) override { m_model.removeRecord(id.kind, static_cast<int>(id.key)); }

private:
    store::Workbook& m_workbook;
    RegisterListModel m_model;
};

class SharedListing final : public RegisterListing {
public:
    SharedListing(archive::Database& database, QObject* parent) : m_archive(database), m_model(database, parent) {}

    QAbstractItemModel& model() override { return m_model; }

    void fill(QTreeView& view, RegisterKind kind, bool bothRegisters, const std::vector<store::Workbook*>&, bool rebuild) override
    {
        m_kind = kind;
        m_bothRegisters = bothRegisters;
        showQuery();
        // Only a rebuild fits the widths; the archive's list takes no headers from a sheet here.
        if (rebuild)
            fitRegisterColumns(view);
    }

    void clear() override
    {
        m_search = {};
        // With no register, showQuery builds a query that nothing answers, and recordCount gives
        // 0.
        m_kind.reset();
        m_bothRegisters = false;
        showQuery();
    }

    void setSearch(const RegisterSearch& search) override
    {
        m_search = search;
        showQuery();
    }

    const RegisterSearch& search() const override { return m_search; }

    int recordCount() const override
    {
        if (!m_kind)
            return 0;
        archive::ProtocolQuery whole;
        whole.kind = *m_kind;
        whole.bothRegisters = m_bothRegisters;
        // Counts the whole register (or both), leaving out the search. When the archive gives no
        // count, it falls back to the rows now in the model.
        return static_cast<int>(m_archive.countProtocols(whole).value_or(m_model.rowCount()));
    }

    std::optional<Entry> entry(int listRow) const override
    {
        const archive::Protocol* record = m_model.protocolAt(listRow);
        if (!record)
            return std::nullopt;
        // Source 0 is the archive. The version is the one read with the record.
        Entry entry{record->id, 0, record->version, {}};
        for (std::size_t i = 0; i < archive::kFieldCount; ++i)
            entry.texts[i] = record->fields[i];
        return entry;
    }

    std::optional<int> listRowOf(const archive::RecordId& id) const override { return m_model.rowOf(id); }

    std::optional<int> newestListRow(RegisterKind kind, QDate) const override
    {
        // An empty list has no newest row; today plays no part here.
        if (m_model.rowCount() == 0)
            return std::nullopt;
        // Both registers: Entrata's newest is where Uscita's answers begin.
        if (m_bothRegisters && kind == RegisterKind::Entrata) {
            archive::ProtocolQuery entrata = m_model.query();
            entrata.bothRegisters = false;
            entrata.kind = RegisterKind::Entrata;
            // Entrata's answers come first under the same query, so with 40 of them its newest is
            // row 39. A failed or zero count falls back to the bottom row.
            if (const auto count = m_archive.countProtocols(entrata); count && *count > 0)
                return static_cast<int>(*count - 1);
        }
        return m_model.rowCount() - 1;
    }

    bool anyCancelled() const override { return m_model.anyCancelledRead(); }

    bool added(const archive::RecordId&) override
    {
        // The model reads again, so the new record always shows without a refill.
        m_model.refresh();
        return true;
    }

    void removed(const archive::RecordId&) override { m_model.refresh(); }

    bool orderBy(bool ascending, bool byCorrespondent) override
    {
        m_order = byCorrespondent ? archive::ProtocolQuery::Order::ByCorrespondent : archive::ProtocolQuery::Order::ByNumber;
        m_descending = !ascending;
        showQuery();
        return true;
    }

private:
    // The register and the search into the list; with no register, a search nothing answers.
    void showQuery()
    {
        archive::ProtocolQuery query;
        query.kind = m_kind.value_or(RegisterKind::Entrata);
        query.words = m_search.words;
        query.from = m_search.from;
        query.to = m_search.to;
        // The search's numbers are doubles; the query's are whole, so the cast drops any fraction.
        if (m_search.lowestNumber)
            query.lowestNumber = static_cast<long long>(*m_search.lowestNumber);
        if (m_search.highestNumber)
            query.highestNumber = static_cast<long long>(*m_search.highestNumber);
        query.year = m_search.year;
        query.hideCancelled = m_search.hideCancelled;
        query.bothRegisters = m_bothRegisters;
        query.order = m_order;
        query.descending = m_descending;
        // Set after the search's bounds so that it overrides any highest number the search gave.
        if (!m_kind)
            query.highestNumber = 0;
        m_model.setQuery(query);
    }

    archive::DatabaseArchive m_archive;
    SharedRegisterListModel m_model;
    std::optional<RegisterKind> m_kind;
    bool m_bothRegisters = false;
    archive::ProtocolQuery::Order m_order = archive::ProtocolQuery::Order::Registered;
    bool m_descending = false;
    RegisterSearch m_search;
};

} // namespace

std::unique_ptr<RegisterListing> workbookListing(store::Workbook& workbook, QObject* parent)
{
    return std::make_unique<WorkbookListing>(workbook, parent);
}

std::unique_ptr<RegisterListing> sharedListing(archive::Database& database, QObject* parent)
{
    return std::make_unique<SharedListing>(database, parent);
}

} // namespace quadrilo::protocol
