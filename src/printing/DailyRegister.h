#pragma once

// The daily register: every protocol registered on a day (by its date in
// column B), of both registers, in number order, as a PDF/A document for
// conservation, with the SHA-256 fingerprint of the records it lists.

#include "store/Layout.h"
#include "store/Workbook.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace quadrilo::archive {
class DatabaseArchive;
}

namespace quadrilo::printing {

struct DailyRecord {
    std::array<QString, store::layout::reg::kHeaderCount> texts;  // columns A to K as displayed
    QString shownNumber;   // as the register shows it: with yearly numbering "0000120/2027", else texts[0]
    bool cancelled = false;                                       // its number shown followed by "ANNULLATO"
};

// A cancellation, change or deletion of the day, from the history.
struct DailyEvent {
    static constexpr int kColumnCount = 7;
    std::array<QString, kColumnCount> texts;   // time, register, number, operation, user, reason, changes
};

struct DailyRegister {
    QDate day;
    QString owner;                       // Varie R2
    std::vector<DailyRecord> entrata;    // in number order
    std::vector<DailyRecord> uscita;
    std::vector<DailyEvent> events;      // in the order of the history
    QString fingerprint;                 // SHA-256 of canonicalText(), hexadecimal
    QString chainHead;                   // the history's last fingerprint at the end of the day, "" without history
};

// Headers of the table of the day's cancellations and changes.
QStringList dailyEventHeaders();

// The records of the day in both registers, with their fingerprint; for a
// day of a closed year, those of its file too (the register may still hold
// some registered after the closing). The history is the register's, which
// goes on from the file's.
DailyRegister collectDailyRegister(store::Workbook& workbook, QDate day, store::Workbook* closedYear = nullptr);
// The same of a shared archive, which keeps every year; none, with why in
// error, when the server did not give it all.
std::optional<DailyRegister> collectDailyRegister(const archive::DatabaseArchive& shared, QDate day, QString& error);

// What the fingerprint is taken of, as UTF-8: a line "Registro giornaliero"
// with the day (yyyy-MM-dd), then for each register a line with its name
// followed by one line per record, its eleven texts parted by tabs (a tab,
// line feed or backslash inside a text written as \t, \n, \\; a cancelled
// record's number followed by " ANNULLATO"); then, when the day has any, a
// line "Annullamenti e modifiche" and one line per event.
QString canonicalText(const DailyRegister& daily);

// Writes the PDF/A-1b document and, beside it, path + ".sha256" holding the
// fingerprint. "" when done, otherwise why not, in Italian.
QString writeDailyRegister(const DailyRegister& daily, const QString& path);

// "Registro-giornaliero-2026-12-09.pdf".
QString dailyRegisterFileName(QDate day);

} // namespace quadrilo::printing
