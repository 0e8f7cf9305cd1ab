#pragma once

// The settings the program keeps in cells of sheet Varie: the owner's data,
// the label sheet and its next label, Excel's and the users area's
// passwords. A workbook keeps the cells; the shared archive names them in
// its settings table, the passwords only as hashes.

#include "store/Layout.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace quadrilo::store {
class Workbook;
}

namespace quadrilo::archive {

class Database;

// A setting kept as the workbook's cell holds it, by its name on the server.
struct SettingCell {
    QString name;
    store::layout::CellLocation cell;
};
// Those of them that are no password.
std::span<const SettingCell> settingCells();

class Settings {
public:
    virtual ~Settings() = default;
    // The text kept; the shared archive never gives a password back ("").
    virtual QString text(const store::layout::CellLocation& cell) = 0;
    // False with why in error. On the shared archive an empty password
    // leaves the one kept.
    virtual bool setText(const store::layout::CellLocation& cell, const QString& text, QString& error) = 0;
    // A number, as the workbook keeps a counter; false with why in error.
    virtual bool setNumber(const store::layout::CellLocation& cell, int number, QString& error)
    {
        return setText(cell, QString::number(number), error);
    }
    // Whether typed is the password kept in cell.
    virtual bool isPassword(const store::layout::CellLocation& cell, const QString& typed) = 0;
};

std::unique_ptr<Settings> workbookSettings(store::Workbook& workbook);
// database must outlive them.
std::unique_ptr<Settings> sharedSettings(Database& database);

} // namespace quadrilo::archive
