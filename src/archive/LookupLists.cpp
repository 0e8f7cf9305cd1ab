/*
 * Serves the five lookup lists from one of two stores. In a workbook, list n is column n of sheet
 * Varie, with a caption in row 1. In a shared database, each entry is a row of table lists keyed
 * by list and position. Callers count positions from 0: the workbook adds 2 to get a sheet row,
 * and the database adds 1 to get its stored position.
 */
#include "archive/LookupLists.h"

#include "archive/DatabaseArchive.h"
#include "store/Layout.h"
#include "store/Sheet.h"

namespace quadrilo::archive {

namespace {

class WorkbookLookupLists final : public LookupLists {
public:
    explicit WorkbookLookupLists(store::Workbook& workbook) : m_workbook(workbook) {}

    QStringList entries(int list) override
    {
        auto sheet = m_workbook.sheet(store::layout::kVarie);
        if (!sheet)
            return {};
        // Reading leaves Varie as the workbook's active sheet.
        sheet->activate();
        // Row 1 is the list's caption, not one of its values.
        return sheet->columnTextsDown(2, list);
    }

    Added add(int list, const QString& value, QString&) override
    {
        auto sheet = m_workbook.sheet(store::layout::kVarie);
        const auto row = sheet ? sheet->firstEmptyRow(list) : std::nullopt;
        // A missing sheet also answers Full rather than Failed, and error is left untouched.
        if (!row)
            return Added::Full;
        sheet->setText(*row, list, value);
        return Added::Yes;
    }

    bool replace(int list, int position, const QString& value, QString&) override
    {
        auto sheet = m_workbook.sheet(store::layout::kVarie);
        // Position 0 is row 2, the first row under the caption.
        return sheet && sheet->setText(position + 2, list, value);
    }

private:
    store::Workbook& m_workbook;
};

// Positions count from 1, as the rows below the caption.
class SharedLookupLists final : public LookupLists {
public:
    explicit SharedLookupLists(Database& database) : m_db(database) {}

    QStringList entries(int list) override
    {
        QStringList values;
        const auto rows = m_db.read("SELECT position, value FROM lists WHERE list = $1 AND value <> '' AND position >= 1 ORDER BY position",
                                    {QString::number(list)});
        // Stops at the first gap or on a failed read: stored positions 1, 2 and 4 give two values,
        // as a column stops at its first empty cell.
        for (int i = 0; rows && i < rows->count() && rows->text(i, 0).toInt() == i + 1; ++i)
            values << rows->text(i, 1);
        return values;
    }

    Added add(int list, const QString& value, QString& error) override
    {
        // Each later failure, a failed commit included, rolls this write back, so nothing of a
        // failed addition is kept.
        if (!DatabaseArchive::beginWriting(m_db)) {
            error = m_db.lastError();
            return Added::Failed;
        }
        // The first place free, as the first empty cell of the column.
        const auto taken = m_db.read("SELECT position FROM lists WHERE list = $1 AND value <> '' AND position >= 1 ORDER BY position",
                                     {QString::number(list)});
        if (!taken) {
            error = m_db.lastError();
            m_db.rollback();
            return Added::Failed;
        }
        // Walks the sorted positions while they run 1, 2, 3: taken positions 1, 2 and 4 give
        // position 3, and an empty list gives 1.
        int position = 1;
        for (int i = 0; i < taken->count() && taken->text(i, 0).toInt() == position; ++i)
            ++position;
        // Full leaves error untouched, as the workbook does.
        if (position > kMaxListEntries) {
            m_db.rollback();
            return Added::Full;
        }
        if (!store(list, position, value) || !m_db.commit()) {
            error = m_db.lastError();
            m_db.rollback();
            return Added::Failed;
        }
        return Added::Yes;
    }

    bool replace(int list, int position, const QString& value, QString& error) override
    {
        // Position 0 is stored as 1; the upsert also creates the entry when that position held
        // none.
        if (!DatabaseArchive::beginWriting(m_db) || !store(list, position + 1, value) || !m_db.commit()) {
            error = m_db.lastError();
            m_db.rollback();
            return false;
        }
        return true;
    }

private:
    // Inserts or overwrites the value at (list, position); true when the statement ran.
    bool store(int list, int position, const QString& value)
    {
        return m_db
            .run("INSERT INTO lists (list, position, value) VALUES ($1, $2, $3) ON CONFLICT (list, position) DO UPDATE SET value = $3",
                 {QString::number(list), QString::number(position), value})
            .has_value();
    }

    Database& m_db;
};

} // namespace

std::unique_ptr<LookupLists> workbookLookupLists(store::Workbook& workbook)
{
    return std::make_unique<WorkbookLookupLists>(workbook);
}

std::unique_ptr<LookupLists> sharedLookupLists(Database& database)
{
    return std::make_unique<SharedLookupLists>(database);
}

} // namespace quadrilo::archive
