/*
 * Reads and writes the program's settings through one interface, addressing each setting by the
 * workbook cell that keeps it. A workbook reads and writes that cell directly. The shared database
 * maps the cell to a name in table settings, using kSettingCells plus the two password cells.
 * Password cells are stored through hashPassword and checked with passwordMatches instead of being
 * shown.
 */
#include "archive/Settings.h"

#include "archive/Database.h"
#include "archive/DatabaseArchive.h"
#include "store/Sheet.h"

#include <algorithm>

namespace quadrilo::archive {

namespace layout = store::layout;

namespace {

// The names are the keys of table settings; a cell that is neither listed here nor a password cell
// has no shared counterpart.
const SettingCell kSettingCells[] = {
    {QStringLiteral("ragione_sociale"), layout::kOwnerName},      {QStringLiteral("sede"), layout::kOwnerSeat},
    {QStringLiteral("codice_fiscale"), layout::kOwnerFiscalCode}, {QStringLiteral("partita_iva"), layout::kOwnerVatNumber},
    {QStringLiteral("codice_aoo"), layout::kOwnerAooCode},        {QStringLiteral("foglio_etichette"), layout::kLabelSheet},
    {QStringLiteral("etichetta_successiva"), layout::kNextLabel},
};

bool sameCell(const layout::CellLocation& a, const layout::CellLocation& b)
{
    // Sheet names match regardless of case; row and column must match exactly.
    return a.sheet.compare(b.sheet, Qt::CaseInsensitive) == 0 && a.row == b.row && a.column == b.column;
}

class WorkbookSettings final : public Settings {
public:
    explicit WorkbookSettings(store::Workbook& workbook) : m_workbook(workbook) {}

    QString text(const layout::CellLocation& cell) override
    {
        const auto sheet = m_workbook.sheet(cell.sheet);
        // A missing sheet reads as empty.
        return sheet ? sheet->text(cell.row, cell.column) : QString();
    }

    bool setText(const layout::CellLocation& cell, const QString& text, QString&) override
    {
        auto sheet = m_workbook.sheet(cell.sheet);
        return sheet && sheet->setText(cell.row, cell.column, text);
    }

    bool setNumber(const layout::CellLocation& cell, int number, QString&) override
    {
        auto sheet = m_workbook.sheet(cell.sheet);
        return sheet && sheet->setNumber(cell.row, cell.column, number);
    }

    // The workbook keeps the password as cell text and compares it exactly as typed.
    bool isPassword(const layout::CellLocation& cell, const QString& typed) override { return text(cell) == typed; }

private:
    store::Workbook& m_workbook;
};

class SharedSettings final : public Settings {
public:
    explicit SharedSettings(Database& database) : m_db(database) {}

    QString text(const layout::CellLocation& cell) override
    {
        const auto name = nameOf(cell);
        // A password cell always reads as empty, so its stored hash never reaches the caller;
        // unknown cells read as empty too.
        return name && !isPasswordCell(cell) ? DatabaseArchive(m_db).setting(*name) : QString();
    }

    bool setText(const layout::CellLocation& cell, const QString& text, QString& error) override
    {
        const auto name = nameOf(cell);
        if (!name) {
            error = QStringLiteral("L'archivio condiviso non conserva questa impostazione.");
            return false;
        }
        // An empty password leaves the stored one as it is and still reports success.
        if (isPasswordCell(cell) && text.isEmpty())
            return true;
        const QString value = isPasswordCell(cell) ? hashPassword(text) : text;
        if (m_db.run("INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = $2", {*name, value}))
            return true;
        error = m_db.lastError();
        return false;
    }

    bool isPassword(const layout::CellLocation& cell, const QString& typed) override
    {
        const auto name = nameOf(cell);
        const QString stored = name ? DatabaseArchive(m_db).setting(*name) : QString();
        // With nothing stored, only an empty entry matches; otherwise the typed text is checked
        // against the stored value.
        return stored.isEmpty() ? typed.isEmpty() : passwordMatches(typed, stored);
    }

private:
    static bool isPasswordCell(const layout::CellLocation& cell)
    {
        return sameCell(cell, layout::kUsersPassword) || sameCell(cell, layout::kHostPassword);
    }

    static std::optional<QString> nameOf(const layout::CellLocation& cell)
    {
        // The password cells are checked first, each with its own setting name, before the table.
        if (sameCell(cell, layout::kUsersPassword))
            return kUsersAreaSetting;
        if (sameCell(cell, layout::kHostPassword))
            return kExcelPasswordSetting;
        const auto found = std::find_if(std::begin(kSettingCells), std::end(kSettingCells),
                                        [&](const SettingCell& setting) { return sameCell(setting.cell, cell); });
        return found != std::end(kSettingCells) ? std::optional(found->name) : std::nullopt;
    }

    Database& m_db;
};

} // namespace

// The name-to-cell table, for callers that go through every shared setting.
std::span<const SettingCell> settingCells()
{
    return kSettingCells;
}

std::unique_ptr<Settings> workbookSettings(store::Workbook& workbook)
{
    return std::make_unique<WorkbookSettings>(workbook);
}

// The returned object holds a reference, so database must outlive it.
std::unique_ptr<Settings> sharedSettings(Database& database)
{
    return std::make_unique<SharedSettings>(database);
}

} // namespace quadrilo::archive
