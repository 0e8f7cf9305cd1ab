/*
 * Puts the program's user list behind one interface with two back ends. One reads and writes the
 * users' columns of sheet Varie in a workbook, where a user's key is its sheet row. The other runs
 * SQL on the shared archive's users table, where a user's key is the server's id and only password
 * hashes are stored. Callers get one or the other from workbookUserTable or sharedUserTable and
 * then call the same methods. Both back ends record a successful login with accessText. Only the
 * workbook back end needs sort, because the server orders rows in its queries.
 */
#include "archive/UserTable.h"

#include "archive/Database.h"
#include "archive/DatabaseArchive.h"
#include "store/Sheet.h"

#include <algorithm>

namespace quadrilo::archive {

namespace layout = store::layout;
namespace varie = store::layout::varie;

namespace {

// The login comes first, then the date as dd/MM/yyyy, a space and the time as HH:mm:ss. There is
// no separator between the login and the date.
QString accessText(const QString& login, const QDateTime& when)
{
    return login + when.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + when.toString(QStringLiteral("HH:mm:ss"));
}

// A user's key here is its row on sheet Varie, from row 2 down. Row 1 holds the captions.
class WorkbookUserTable final : public UserTable {
public:
    explicit WorkbookUserTable(store::Workbook& workbook) : m_workbook(workbook) {}

    QStringList headers() override
    {
        // The captions come from row 1 of the users' columns. The list is empty when the workbook
        // has no Varie sheet, because the loop condition tests the sheet.
        QStringList headers;
        const auto sheet = m_workbook.sheet(layout::kVarie);
        for (int column = varie::kUserId; sheet && column <= varie::kUserAccess; ++column)
            headers << sheet->text(1, column);
        return headers;
    }

    std::vector<UserRow> rows() override
    {
        std::vector<UserRow> rows;
        auto sheet = selected();
        if (!sheet)
            return rows;
        // The list stops at the first empty id cell, even above last. A row emptied by remove
        // therefore ends the list until sort moves it down.
        const int last = sheet->endDown(2, varie::kUserId);
        for (int row = 2; row <= last && !sheet->isEmpty(row, varie::kUserId); ++row)
            rows.push_back(UserRow{row, sheet->rowTexts(row, varie::kUserId, varie::kUserAccess)});
        return rows;
    }

    QStringList logins() override
    {
        const auto sheet = selected();
        return sheet ? sheet->columnTextsDown(2, varie::kUserLogin) : QStringList();
    }

    std::optional<bool> logIn(const QString& login, const QString& password, const QDateTime& when, QString&) override
    {
        auto sheet = selected();
        if (!sheet)
            return std::nullopt;
        // Row 1 holds the headers USERID and PWD: they are no login.
        const int lastRow = sheet->lastFilledRow(varie::kUserLogin);
        for (int row = 2; row <= lastRow; ++row) {
            if (!sheet->value(row, varie::kUserLogin).equalsText(login))
                continue;
            if (!sheet->value(row, varie::kUserPassword).equalsText(password))
                return false;
            sheet->setText(row, varie::kUserAccess, accessText(login, when));
            return true;
        }
        return std::nullopt;
    }

    Added add(const layout::UserEntry& user, QString&) override
    {
        // A false from layout::addUser is reported as Full. No separate Failed case is given here.
        return layout::addUser(m_workbook, user) ? Added::Yes : Added::Full;
    }

    bool change(long long key, const layout::UserEntry& user, QString&) override
    {
        auto sheet = selected();
        if (!sheet)
            return false;
        // The key is a sheet row, so it is narrowed back to an int.
        const int row = static_cast<int>(key);
        bool written = true;
        for (const auto& [column, text] : {std::pair{varie::kUserSurname, user.surname}, std::pair{varie::kUserName, user.name},
                                           std::pair{varie::kUserLogin, user.login}, std::pair{varie::kUserPassword, user.password}})
            written = sheet->setText(row, column, text) && written;
        return written;
    }

    bool remove(long long key, QString&) override
    {
        auto sheet = selected();
        if (!sheet)
            return false;
        // Only the cells are cleared and the rows below are not moved up, so the emptied row stays
        // as a gap in the table until sort runs.
        for (int column = varie::kUserId; column <= varie::kUserPassword; ++column)
            sheet->clear(static_cast<int>(key), column);
        return true;
    }

    bool othersCanLogIn(long long key) override
    {
        // Unlike the other methods, this one does not activate the sheet. It scans every used row
        // except the key's own row.
        const auto sheet = m_workbook.sheet(layout::kVarie);
        const int last = sheet ? sheet->lastUsedRow() : 0;
        for (int other = 2; other <= last; ++other)
            if (other != key && !sheet->isEmpty(other, varie::kUserLogin) && !sheet->isEmpty(other, varie::kUserPassword))
                return true;
        return false;
    }

    void sort() override
    {
        auto sheet = selected();
        if (!sheet)
            return;
        // Every row of the table, however many: emptied rows go last.
        const int last = std::max(3, sheet->lastUsedRow());
        sheet->sort(store::RangeRef::cells(2, varie::kUserId, last, varie::kUserAccess), varie::kUserId, true, false);
    }

private:
    // Sheet Varie, which the users' commands leave active.
    std::optional<store::Sheet> selected()
    {
        // Returns nullopt when the workbook has no Varie sheet. Every caller treats that as an
        // empty table or a failure.
        auto sheet = m_workbook.sheet(layout::kVarie);
        if (sheet)
            sheet->activate();
        return sheet;
    }

    store::Workbook& m_workbook;
};

// A user's key here is the id column of the server's users table. Passwords exist only as hashes.
class SharedUserTable final : public UserTable {
public:
    explicit SharedUserTable(Database& database) : m_db(database) {}

    QStringList headers() override
    {
        QStringList headers;
        const auto captions = layout::varieHeaders();
        for (int column = varie::kUserId; column <= varie::kUserAccess; ++column) {
            // Each column's caption is looked up by column number in layout::varieHeaders. A
            // column without a caption gives "", so the list always has one entry per column.
            const auto found = std::find_if(captions.begin(), captions.end(), [&](const layout::HeaderCell& h) { return h.column == column; });
            headers << (found != captions.end() ? found->text : QString());
        }
        return headers;
    }

    std::vector<UserRow> rows() override
    {
        std::vector<UserRow> rows;
        // Users that have a workbook row come in that row's order. Users added on the server have
        // a NULL row: the largest int puts them after the others, and then they are ordered by id.
        const auto read = m_db.read("SELECT id, user_id, surname, first_name, name, access FROM users "
                                    "ORDER BY coalesce(row, 2147483647), id");
        for (int i = 0; read && i < read->count(); ++i)
            rows.push_back(UserRow{read->text(i, 0).toLongLong(),
                                   {read->text(i, 1), read->text(i, 2), read->text(i, 3), read->text(i, 4), QString(), read->text(i, 5)}});
        return rows;
    }

    QStringList logins() override { return DatabaseArchive(m_db).userNames(); }

    std::optional<bool> logIn(const QString& login, const QString& password, const QDateTime& when, QString& error) override
    {
        // When two users share a login, LIMIT 1 with the same ordering picks the first one in
        // table order. When no row is found, nullopt is returned together with the database's last
        // error.
        const auto found = m_db.read("SELECT id, password_hash FROM users WHERE name = $1 ORDER BY coalesce(row, 2147483647), id LIMIT 1",
                                     {login});
        if (!found || found->count() == 0) {
            error = m_db.lastError();
            return std::nullopt;
        }
        // The typed password is compared with the stored hash and never with a plain text.
        if (!passwordMatches(password, found->text(0, 1)))
            return false;
        if (!m_db.run("UPDATE users SET access = $2 WHERE id = $1", {found->text(0, 0), accessText(login, when)})) {
            error = m_db.lastError();
            return std::nullopt;
        }
        return true;
    }

    Added add(const layout::UserEntry& user, QString& error) override
    {
        // The count and the insert run between beginWriting and commit. Every failure in between
        // goes through failed, which rolls the transaction back.
        if (!DatabaseArchive::beginWriting(m_db))
            return failed(error);
        const auto users = m_db.read("SELECT count(*) FROM users");
        if (!users)
            return failed(error);
        // A workbook's table holds rows 2 to 100: an export must still take them all.
        if (users->text(0, 0).toInt() >= varie::kUsersLastRow - 1) {
            m_db.rollback();
            return Added::Full;
        }
        // The new row is max(row)+1, or NULL when no user has a row. The new user_id is one more
        // than the largest all-digit user_id of up to nine digits. For example, the ids "7", "12"
        // and "A3" give "13", and no numeric id at all gives "1".
        if (!m_db.run("INSERT INTO users (row, user_id, surname, first_name, name, password_hash) "
                      "SELECT CASE WHEN max(row) IS NULL THEN NULL ELSE max(row) + 1 END, "
                      "CAST(coalesce(max(CAST(NULLIF(substring(user_id FROM '^[0-9]{1,9}$'), '') AS integer)), 0) + 1 AS text), "
                      "$1, $2, $3, $4 FROM users",
                      {user.surname, user.name, user.login, hashPassword(user.password)})
            || !m_db.commit())
            return failed(error);
        return Added::Yes;
    }

    bool change(long long key, const layout::UserEntry& user, QString& error) override
    {
        // When $5, the typed password, is empty, the stored hash stays unchanged. Otherwise $6
        // replaces it, and $6 is hashed only when it is not empty.
        const bool changed = m_db.run("UPDATE users SET surname = $2, first_name = $3, name = $4, "
                                      "password_hash = CASE WHEN $5 = '' THEN password_hash ELSE $6 END WHERE id = $1",
                                      {QString::number(key), user.surname, user.name, user.login, user.password,
                                       user.password.isEmpty() ? QString() : hashPassword(user.password)})
                                 .has_value();
        if (!changed)
            error = m_db.lastError();
        return changed;
    }

    bool remove(long long key, QString& error) override
    {
        if (m_db.run("DELETE FROM users WHERE id = $1", {QString::number(key)}))
            return true;
        error = m_db.lastError();
        return false;
    }

    bool othersCanLogIn(long long key) override
    {
        // Counts other users that have both a non-empty login and a non-empty hash. A failed query
        // counts as no other user.
        const auto others = m_db.read("SELECT count(*) FROM users WHERE id <> $1 AND name <> '' AND password_hash <> ''",
                                      {QString::number(key)});
        return others && others->text(0, 0).toInt() > 0;
    }

    // Left empty because the shared table's order comes from the ORDER BY of each query.
    void sort() override {}

private:
    // The error text is read before the rollback, so it describes the statement that failed.
    Added failed(QString& error)
    {
        error = m_db.lastError();
        m_db.rollback();
        return Added::Failed;
    }

    Database& m_db;
};

} // namespace

std::unique_ptr<UserTable> workbookUserTable(store::Workbook& workbook)
{
    return std::make_unique<WorkbookUserTable>(workbook);
}

std::unique_ptr<UserTable> sharedUserTable(Database& database)
{
    return std::make_unique<SharedUserTable>(database);
}

} // namespace quadrilo::archive
