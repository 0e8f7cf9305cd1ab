/*
 * Lists every non-empty cell of a workbook as one tab-separated line: sheet name, A1 address, type
 * and value. cellListing walks the sheets row by row and column by column and calls
 * cellListingLine for each position. Numbers with a date format become ISO dates and other numbers
 * plain digits. Text has backslash, tab, CR and LF escaped, so each cell stays on one line.
 */
#include "store/CellListing.h"

#include "store/CellAddress.h"
#include "store/CellValue.h"

#include <cmath>
#include <cstdio>

namespace quadrilo::store {
namespace {

// The backslash is doubled as well, so a text holding a backslash followed by n comes out as \\n,
// while a real newline comes out as \n.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString plainNumber(double value)
{
    // Whole numbers below 1e15 print without decimals: 42.0 gives "42". Everything else uses 15
    // significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return QString::fromLatin1(buffer);
}

QString isoDate(double serial, xls::DateSystem system)
{
    const QDateTime dateTime = fromSerial(serial, system);
    // A serial that fromSerial rejects (negative, not finite, or past 9999-12-31) is listed as a
    // plain number.
    if (!dateTime.isValid())
        return plainNumber(serial);
    const QTime time = dateTime.time();
    const QString clock = time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    // Below 1 only the clock is shown: 0.5 gives "12:00:00".
    if (serial < 1)
        return clock;
    QString day = dateTime.date().toString(QStringLiteral("yyyy-MM-dd"));
    // The 1900 system counts a 29 February 1900 that never was.
    if (system == xls::DateSystem::Date1900 && std::floor(serial) == 60)
        day = QStringLiteral("1900-02-29");
    // Midnight gives the day alone. A serial of 45000.25 adds "T06:00:00" to the day.
    return time == QTime(0, 0) ? day : day + QLatin1Char('T') + clock;
}

} // namespace

QString cellListingLine(const xls::Workbook& workbook, const xls::Sheet& sheet, int row, int column)
{
    const xls::Cell* cell = sheet.cellAt(row, column);
    // A text cell holding an empty string counts as empty and gives no line.
    if (!cell || cell->isEmpty() || (cell->kind == xls::CellKind::Text && sheet.textOf(*cell).isEmpty()))
        return {};
    QString type;
    QString value;
    switch (cell->kind) {
    case xls::CellKind::Text:
        type = QStringLiteral("text");
        value = escaped(sheet.textOf(*cell));
        break;
    case xls::CellKind::Number:
        if (xls::isDateFormat(workbook.styles[cell->style].numberFormat)) {
            type = QStringLiteral("date");
            value = isoDate(cell->number, workbook.dateSystem);
        } else {
            type = QStringLiteral("number");
            value = plainNumber(cell->number);
        }
        break;
    case xls::CellKind::Boolean:
        type = QStringLiteral("bool");
        value = cell->code ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        break;
    case xls::CellKind::Error:
        type = QStringLiteral("error");
        value = errorText(static_cast<xls::CellError>(cell->code));
        break;
    case xls::CellKind::Empty:
        return {};
    }
    // row and column are 0-based here, while address takes them 1-based.
    return sheet.name + QLatin1Char('\t') + address(row + 1, column + 1, false) + QLatin1Char('\t') + type + QLatin1Char('\t')
        + value;
}

QString cellListing(const xls::Workbook& workbook)
{
    QString out;
    for (const xls::Sheet& sheet : workbook.sheets) {
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            for (std::size_t c = 0; c < sheet.rows[r].cells.size(); ++c) {
                const QString line = cellListingLine(workbook, sheet, static_cast<int>(r), static_cast<int>(c));
                if (!line.isEmpty()) {
                    out += line;
                    out += QLatin1Char('\n');
                }
            }
        }
    }
    return out;
}

} // namespace quadrilo::store
