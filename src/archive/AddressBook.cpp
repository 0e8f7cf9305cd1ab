/*
 * Puts two stores behind one AddressBook interface: the contact sheet of the open workbook, and
 * the contacts table of a shared PostgreSQL archive. Both keep the same shape: row 1 is the
 * header, contacts start at row 2, the id is the first text, the next id is a counter, and the
 * book is sorted by name after each addition. The workbook version works on cells directly. The
 * shared version does each change inside a transaction opened by DatabaseArchive::beginWriting and
 * rolls it back on any failure, so other stations see either all of a change or none of it.
 */
#include "archive/AddressBook.h"

#include "archive/Database.h"
#include "archive/DatabaseArchive.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quadrilo::archive {

namespace layout = store::layout;
namespace col = store::layout::contact;

QStringList AddressBook::names()
{
    QStringList names;
    for (const ContactEntry& entry : entries())
        names << entry.name;
    return names;
}

namespace {

// A number the counter may hold, its leading number for a text.
long long wholeNumber(double number)
{
    // Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3; NaN, infinities and magnitudes of
    // 1e15 and above give 0, so the cast can never overflow.
    return std::isfinite(number) && std::abs(number) < 1e15 ? static_cast<long long>(std::trunc(number)) : 0;
}

class WorkbookAddressBook final : public AddressBook {
public:
    explicit WorkbookAddressBook(store::Workbook& workbook) : m_workbook(workbook) {}

    std::vector<ContactEntry> entries() override
    {
        std::vector<ContactEntry> entries;
        // With no contact sheet the book is empty.
        const auto sheet = m_workbook.sheet(layout::kCliente);
        if (!sheet)
            return entries;
        // Names are read from row 2, so the i-th name lives on row i + 2 and that row is its key;
        // the third name, for example, is row 4.
        const QStringList names = sheet->columnTextsDown(2, col::kName);
        for (int i = 0; i < names.size(); ++i)
            entries.push_back(ContactEntry{i + 2, names[i]});
        return entries;
    }

    void selectSheet() override
    {
        if (auto sheet = m_workbook.sheet(layout::kCliente))
            sheet->activate();
    }

    QString nameCaption() override
    {
        const auto sheet = m_workbook.sheet(layout::kCliente);
        // Row 1 holds the header, whose name cell is the caption.
        return sheet ? sheet->text(1, col::kName) : QString();
    }

    std::optional<QString> nameWithEmail(const QString& address) override
    {
        const auto contacts = m_workbook.sheet(layout::kCliente);
        if (!contacts || address.isEmpty())
            return std::nullopt;
        // The cell is trimmed but the address is not. A matching row with an empty name is skipped
        // and the search goes on, so the first match that has a name wins.
        const int last = contacts->lastNonEmptyRow(col::kEmail);
        for (int row = 2; row <= last; ++row)
            if (contacts->text(row, col::kEmail).trimmed().compare(address, Qt::CaseInsensitive) == 0) {
                const QString name = contacts->text(row, col::kName);
                if (!name.isEmpty())
                    return name;
            }
        return std::nullopt;
    }

    std::optional<ContactTexts> contact(long long key) override
    {
        const auto sheet = m_workbook.sheet(layout::kCliente);
        if (!sheet)
            return std::nullopt;
        ContactTexts texts;
        // The key is the sheet row; column c goes to texts[c - 1].
        for (int column = col::kId; column <= col::kHeaderCount; ++column)
            texts[static_cast<size_t>(column - 1)] = sheet->text(static_cast<int>(key), column);
        return texts;
    }

    QString nextId() override
    {
        const auto sheet = counterSheet();
        return sheet ? sheet->text(layout::kContactIdCounter.row, layout::kContactIdCounter.column) : QString();
    }

    void startNextId() override
    {
        auto sheet = counterSheet();
        // 1 is written only into an empty counter, so an existing count is kept.
        if (sheet && sheet->isEmpty(layout::kContactIdCounter.row, layout::kContactIdCounter.column))
            sheet->setNumber(layout::kContactIdCounter.row, layout::kContactIdCounter.column, 1);
    }

    bool setNextId(double id, QString&) override
    {
        auto sheet = counterSheet();
        // False when there is no counter sheet or the write fails; the error text is left as it
        // is.
        return sheet && sheet->setNumber(layout::kContactIdCounter.row, layout::kContactIdCounter.column, id);
    }

    Added add(const ContactTexts& texts, long long& id, QString&) override
    {
        auto sheet = m_workbook.sheet(layout::kCliente);
        // The first row without an id, even when its other columns hold data.
        const auto row = sheet ? sheet->firstEmptyRow(col::kId) : std::nullopt;
        if (!row)
            return Added::Full;
        const store::CellValue counter = sheet->value(layout::kContactIdCounter.row, layout::kContactIdCounter.column);
        // A counter stored as text gives its leading number. Counter 17 gives the new contact id
        // 17 and leaves 18 in the counter.
        id = wholeNumber(counter.isText() ? store::leadingNumber(counter.text()) : counter.number());
        writeFields(*sheet, *row, texts);
        sheet->setNumber(*row, col::kId, static_cast<double>(id));
        sheet->setNumber(layout::kContactIdCounter.row, layout::kContactIdCounter.column, static_cast<double>(id + 1));
        // Sorted by name, the header staying.
        sheet->activate();
        // With fewer than two contacts, that is no data on row 3, there is nothing to sort.
        if (const int last = sheet->lastUsedRow(); last >= 3)
            sheet->sort(store::RangeRef::cells(1, col::kId, last, col::kHeaderCount), col::kName, true, true);
        return Added::Yes;
    }

    bool change(long long key, const ContactTexts&, const ContactTexts& texts, QString&) override
    {
        auto sheet = m_workbook.sheet(layout::kCliente);
        if (!sheet)
            return false;
        const int row = static_cast<int>(key);
        // The fields are written even when the id is not a number.
        bool written = writeFields(*sheet, row, texts);
        // The id is written when it is a number; an emptied id would leave
        // the row without one, to be written over by the next new contact.
        bool isNumber = false;
        // An id that is not a number leaves the id cell as it was.
        const double id = texts[0].toDouble(&isNumber);
        if (isNumber)
            written = sheet->setNumber(row, col::kId, id) && written;
        return written;
    }

    std::optional<bool> removeById(double id, QString&) override
    {
        auto sheet = m_workbook.sheet(layout::kCliente);
        // No sheet is reported as not found (false), not as a failure (nullopt).
        if (!sheet)
            return false;
        sheet->activate();
        const int last = sheet->endDown(2, col::kId);
        // The scan stops at the first empty id. Only numeric ids equal to id match, and deleting
        // the row moves the rows below it up.
        for (int row = 2; row <= last && !sheet->isEmpty(row, col::kId); ++row) {
            const store::CellValue value = sheet->value(row, col::kId);
            if (value.isNumber() && value.number() == id) {
                sheet->select(store::CellRef{row, col::kId});
                sheet->deleteRow(row);
                return true;
            }
        }
        return false;
    }

private:
    // The counter may live on whichever sheet kContactIdCounter names.
    std::optional<store::Sheet> counterSheet() { return m_workbook.sheet(layout::kContactIdCounter.sheet); }

    // Columns B to Q as typed, exactly; A is left alone.
    static bool writeFields(store::Sheet& sheet, int row, const ContactTexts& texts)
    {
        bool written = true;
        for (int column = col::kName; column <= col::kHeaderCount; ++column)
            written = sheet.setText(row, column, texts[static_cast<size_t>(column - 1)]) && written;
        return written;
    }

    store::Workbook& m_workbook;
};

// The contacts table: texts A to Q as an array, row their place in the
// book, the next id a setting.
class SharedAddressBook final : public AddressBook {
public:
    explicit SharedAddressBook(Database& database) : m_db(database) {}

    std::vector<ContactEntry> entries() override
    {
        std::vector<ContactEntry> entries;
        // The SQL array is 1-based, so texts[2] is the name column. Listing stops at the first
        // contact without a name, taken in row order; the key here is the database id, not the
        // row.
        const auto rows = m_db.read("SELECT id, coalesce(texts[2], '') FROM contacts ORDER BY row");
        for (int i = 0; rows && i < rows->count() && !rows->text(i, 1).isEmpty(); ++i)
            entries.push_back(ContactEntry{rows->text(i, 0).toLongLong(), rows->text(i, 1)});
        return entries;
    }

    QString nameCaption() override { return layout::contactHeaders().value(col::kName - 1); }

    std::optional<QString> nameWithEmail(const QString& address) override
    {
        if (address.isEmpty())
            return std::nullopt;
        // $2 is the email column's index. The comparison is trimmed and case-insensitive, nameless
        // contacts are left out, and the first match by row wins.
        const auto rows = m_db.read("SELECT texts[2] FROM contacts WHERE lower(btrim(texts[$2::int])) = lower($1) AND coalesce(texts[2], '') <> '' "
                                    "ORDER BY row LIMIT 1",
                                    {address, QString::number(col::kEmail)});
        return rows && rows->count() == 1 ? std::optional(rows->text(0, 0)) : std::nullopt;
    }

    std::optional<ContactTexts> contact(long long key) override
    {
        // Texts missing from the stored array come back empty through value().
        const auto rows = m_db.read("SELECT array_to_json(texts) FROM contacts WHERE id = $1", {QString::number(key)});
        if (!rows || rows->count() != 1)
            return std::nullopt;
        const QStringList stored = textsOfJsonArray(rows->text(0, 0));
        ContactTexts texts;
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = stored.value(static_cast<int>(i));
        return texts;
    }

    QString nextId() override { return DatabaseArchive(m_db).setting(kNextContactIdSetting); }

    void startNextId() override
    {
        // Writes '1' when the setting is absent or empty; a counter with a value is left alone, as
        // on the sheet.
        m_db.run("INSERT INTO settings (name, value) VALUES ($1, '1') ON CONFLICT (name) DO UPDATE SET value = '1' "
                 "WHERE settings.value = ''",
                 {kNextContactIdSetting});
    }

    bool setNextId(double id, QString& error) override
    {
        // The id is stored as a whole number, so 12.7 is stored as 12.
        if (storeNextId(static_cast<double>(wholeNumber(id))))
            return true;
        error = m_db.lastError();
        return false;
    }

    Added add(const ContactTexts& texts, long long& id, QString& error) override
    {
        if (!DatabaseArchive::beginWriting(m_db))
            return failed(error);
        // When the table is empty, max(row) defaults to 1, the header's row, so the first contact
        // goes to row 2.
        const auto counted = m_db.read("SELECT count(*), coalesce(max(row), 1) FROM contacts");
        const auto counter = m_db.read("SELECT value FROM settings WHERE name = $1", {kNextContactIdSetting});
        if (!counted || !counter)
            return failed(error);
        // Below the header, up to the sheet's last row, as an export will write them.
        if (counted->text(0, 0).toLongLong() >= store::kMaxRow - 1) {
            m_db.rollback();
            return Added::Full;
        }
        // A missing counter gives id 0.
        id = counter->count() == 1 ? wholeNumber(store::leadingNumber(counter->text(0, 0))) : 0;
        QStringList stored(texts.begin(), texts.end());
        // The counter's id replaces whatever id was typed.
        stored[0] = QString::number(id);
        // The new contact is appended after the last row, the counter is moved on, and the rows
        // are renumbered by name, all in one transaction; any failing step rolls back all of them.
        if (!m_db.run("INSERT INTO contacts (row, texts) VALUES ($1, ARRAY(SELECT json_array_elements_text($2::json)))",
                      {QString::number(counted->text(0, 1).toLongLong() + 1), jsonArray(stored)})
            || !storeNextId(static_cast<double>(id + 1)) || !sortByName() || !m_db.commit())
            return failed(error);
        return Added::Yes;
    }

    bool change(long long key, const ContactTexts& before, const ContactTexts& texts, QString& error) override
    {
        if (!DatabaseArchive::beginWriting(m_db)) {
            failed(error);
            return false;
        }
        // Re-read inside the transaction and compared with the texts the user started from, so a
        // concurrent edit or delete is refused rather than overwritten.
        const auto now = contact(key);
        if (!now || *now != before) {
            error = !now && !m_db.lastError().isEmpty()
                ? m_db.lastError()
                : !now ? QStringLiteral("Il contatto %1 non c'è più nell'archivio condiviso: un'altra postazione lo ha eliminato. "
                                        "Nulla è stato salvato.")
                             .arg(before[1])
                       : QStringLiteral("Il contatto %1 è stato modificato da un'altra postazione dopo che lo si è scelto: la modifica "
                                        "non è stata salvata e nulla è stato sovrascritto. Lo si scelga di nuovo per vederlo com'è ora.")
                             .arg(before[1]);
            m_db.rollback();
            return false;
        }
        QStringList stored(texts.begin(), texts.end());
        bool isNumber = false;
        texts[0].toDouble(&isNumber);
        // An id that is not a number keeps the stored one, as the sheet keeps its id cell.
        if (!isNumber)
            stored[0] = (*now)[0];
        if (m_db.run("UPDATE contacts SET texts = ARRAY(SELECT json_array_elements_text($2::json)) WHERE id = $1",
                     {QString::number(key), jsonArray(stored)})
            && m_db.commit())
            return true;
        failed(error);
        return false;
    }

    std::optional<bool> removeById(double id, QString& error) override
    {
        if (!DatabaseArchive::beginWriting(m_db)) {
            failed(error);
            return std::nullopt;
        }
        // texts[1] is the id column. As on the sheet, the scan stops at the first empty id, and
        // only numeric ids equal to id match.
        const auto rows = m_db.read("SELECT id, coalesce(texts[1], ''), row FROM contacts ORDER BY row");
        if (!rows) {
            failed(error);
            return std::nullopt;
        }
        for (int i = 0; i < rows->count() && !rows->text(i, 1).isEmpty(); ++i) {
            bool isNumber = false;
            if (rows->text(i, 1).toDouble(&isNumber) != id || !isNumber)
                continue;
            // The rows below move up, as on the sheet. Rows are unique: out of the way first.
            if (!m_db.run("DELETE FROM contacts WHERE id = $1", {rows->text(i, 0)})
                || !m_db.run("UPDATE contacts SET row = -row WHERE row > $1", {rows->text(i, 2)})
                || !m_db.run("UPDATE contacts SET row = -row - 1 WHERE row < 0") || !m_db.commit()) {
                failed(error);
                return std::nullopt;
            }
            return true;
        }
        // Not found: nothing is changed and false is returned; nullopt is kept for failures.
        m_db.rollback();
        return false;
    }

private:
    // Also used by the bool and optional methods, which ignore the Added it returns.
    Added failed(QString& error)
    {
        error = m_db.lastError();
        m_db.rollback();
        return Added::Failed;
    }

    bool storeNextId(double id)
    {
        // 15 significant digits write every whole number below 1e15, the limit wholeNumber keeps,
        // without an exponent.
        return m_db
            .run("INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = $2",
                 {kNextContactIdSetting, QString::number(id, 'g', 15)})
            .has_value();
    }

    // The rows renumbered in order of name as the sheet sorts them, stably,
    // those without a name last; in the writers' transaction.
    bool sortByName()
    {
        const auto rows = m_db.read("SELECT id, coalesce(texts[2], '') FROM contacts ORDER BY row");
        if (!rows)
            return false;
        const store::TextOrder textOrder;
        // Nameless rows get no key.
        std::vector<std::optional<store::TextOrder::Key>> keys;
        for (int i = 0; i < rows->count(); ++i)
            keys.push_back(rows->text(i, 1).isEmpty() ? std::nullopt : std::optional(textOrder.key(rows->text(i, 1))));
        std::vector<int> order(keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto& ka = keys[static_cast<std::size_t>(a)];
            const auto& kb = keys[static_cast<std::size_t>(b)];
            // Nameless rows sort after named ones; two nameless rows count as equal, so the stable
            // sort keeps their current order, as it does for equal names.
            if (!ka || !kb)
                return ka && !kb;
            return store::TextOrder::compare(*ka, *kb) < 0;
        });
        QStringList ids;
        for (const int i : order)
            ids << rows->text(i, 0);
        // Rows are unique: out of the way first, then in order from row 2.
        return m_db.run("UPDATE contacts SET row = -row").has_value()
            && m_db.run("UPDATE contacts SET row = placed.position + 1 FROM (SELECT value::bigint AS id, ordinality AS position "
                        "FROM json_array_elements_text($1::json) WITH ORDINALITY) AS placed WHERE contacts.id = placed.id",
                        {jsonArray(ids)})
                   .has_value();
    }

    Database& m_db;
};

} // namespace

std::unique_ptr<AddressBook> workbookAddressBook(store::Workbook& workbook)
{
    return std::make_unique<WorkbookAddressBook>(workbook);
}

std::unique_ptr<AddressBook> sharedAddressBook(Database& database)
{
    return std::make_unique<SharedAddressBook>(database);
}

} // namespace quadrilo::archive
