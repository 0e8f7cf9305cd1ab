/*
 * Reads and edits one worksheet of a shared workbook state, reached through m_state and the
 * sheet's position m_index. Callers pass 1-based rows and columns, which are shifted to 0-based
 * indices into the xls::Sheet's row and cell vectors. Data access goes through sheet(), which
 * first completes any deferred loading of that sheet. Writes set the state's modified flag and,
 * through touchRows, record the changed rows and drop the cached autofit measurements of the
 * affected row blocks. Formatting edits pass through editStyles, which interns each edited style
 * once, and column autofit estimates text widths from a fixed table of character advance widths.
 */
#include "store/Sheet.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quadrilo::store {

namespace {

using xls::CellKind;

// Callers pass 1-based coordinates here and only subtract 1 after this check succeeds.
bool isValidCell(int row, int column)
{
    return CellRef{row, column}.isValid();
}

// A null pointer means nothing is stored at that position. A stored cell of kind Empty that
// carries only a style also counts as having no value.
bool hasValue(const xls::Cell* cell)
{
    return cell && cell->kind != CellKind::Empty;
}

// An empty cell without a style of its own: a gap in a row's cell vector, shown
// with its column's style.
bool isPlaceholder(const xls::Cell& cell)
{
    // Style index 0 counts as "no style of its own", so an empty cell with style 0 takes its look
    // from the column.
    return cell.kind == CellKind::Empty && cell.style == 0;
}

// Only the value fields are reset. The style survives, so a cleared cell keeps its formatting.
void clearValue(xls::Cell& cell)
{
    cell.kind = CellKind::Empty;
    cell.code = 0;
    cell.number = 0;
    cell.textIndex = 0;
}

// Excel's End() walk along one line of cells. Positions are 0-based, edge is the
// last position in the direction of travel, extent bounds the positions that
// can hold a value.
template <typename HasValueAt>
int endMove(int from, int step, int edge, int extent, HasValueAt hasValueAt)
{
    // At the edge there is nowhere further to go, so the position does not change.
    if (from == edge)
        return from;
    // From a value that has another value next to it, walk to the far end of that run. For
    // example, with values at 2, 3 and 4, a forward move from 2 stops at 4.
    if (hasValueAt(from) && hasValueAt(from + step)) {
        int at = from + step;
        while (at != edge && hasValueAt(at + step))
            at += step;
        return at;
    }
    // Otherwise jump to the next value in the direction of travel. Positions at or past extent
    // hold no value, so a forward scan stops there and falls back to the edge.
    if (step > 0) {
        for (int at = from + 1; at < extent; ++at) {
            if (hasValueAt(at))
                return at;
        }
        return edge;
    }
    // A backward scan starts no later than extent - 1, which skips positions that cannot hold a
    // value. It lands on position 0 (the edge) when nothing is found.
    for (int at = std::min(from - 1, extent - 1); at >= 0; --at) {
        if (hasValueAt(at))
            return at;
    }
    return edge;
}

// Column width conversions with a maximum digit width of 7 pixels (Arial 10 /
// Calibri 11 at 96 dpi) and Excel's 5 pixels of padding.
constexpr double kDigitPixels = 7;
constexpr double kPaddingPixels = 5;

// Converts characters to 1/256-character width units, truncated and clamped to 16 bits. For
// example, 8.43 characters gives (8.43*7 + 5)/7*256 = 2340.9, which truncates to 2340.
std::uint16_t widthUnits(double characters)
{
    const double units = std::trunc((characters * kDigitPixels + kPaddingPixels) / kDigitPixels * 256);
    return static_cast<std::uint16_t>(std::clamp(units, 0.0, 65535.0));
}

double widthCharacters(double units)
{
    // This is the inverse of widthUnits, rounded to two decimals. For example, 2340 units gives
    // ((2340/256)*7 - 5)/7 = 8.426, which rounds to 8.43, so the round trip keeps the value.
    return std::trunc(((units / 256) * kDigitPixels - kPaddingPixels) / kDigitPixels * 100 + 0.5) / 100;
}

// Advance widths of Arial/Helvetica for ASCII 32..126, in 1/1000 em.
constexpr std::uint16_t kAsciiWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0-9 :;<=>?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @A-O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P-Z [\]^_
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `a-o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // p-z {|}~
};
// Digits have advance width 556 in the table, so dividing by it expresses widths in digit widths.
constexpr double kDigitWidth = 556;

// Returns the width of c in digit widths. For example, 'W' (944) gives 944/556, about 1.70, and
// '1' gives exactly 1.0.
double characterWidth(QChar c)
{
    char16_t u = c.unicode();
    // For a non-ASCII character whose canonical decomposition starts with a printable ASCII
    // character, that character's width is used instead. For example, 'é' decomposes to 'e' and so
    // measures 556/556 = 1.0.
    if (u > 126) {
        // Accented letters take the width of their base letter.
        const QString decomposed = c.decomposition();
        if (!decomposed.isEmpty() && decomposed[0].unicode() >= 32 && decomposed[0].unicode() <= 126)
            u = decomposed[0].unicode();
    }
    if (u >= 32 && u <= 126)
        return kAsciiWidths[u - 32] / kDigitWidth;
    // Code points from 0x2E80 up count as 1000/556, about 1.80 digits. Other characters above
    // ASCII that do not decompose count as one digit.
    if (u >= 0x2E80)
        return 1000 / kDigitWidth;  // CJK and other full-width characters
    return 1.0;
}

// Estimated width of a displayed text in digit widths of the default font:
// its widest line, then that in the cell's font.
double widestLine(const QString& text)
{
    // Sums the widths on each line and keeps the largest of the lines split at '\n'. For example,
    // "ab\nW" gives max(2.0, 1.70) = 2.0.
    double widest = 0;
    double line = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += characterWidth(c);
    }
    return std::max(widest, line);
}

double inFont(double widestLine, const xls::Font& font)
{
    // The width scales with font height relative to 200 twips (10 pt), with 8% extra for weights
    // of 700 and above. A 12 pt bold font therefore multiplies by 240/200*1.08 = 1.296.
    const double bold = font.weight >= 700 ? 1.08 : 1.0;
    return widestLine * (font.heightTwips / 200.0) * bold;
}

bool overlaps(const xls::CellRange& a, int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    // Both ranges are inclusive and 0-based, and the test is true when the two rectangles share at
    // least one cell.
    return a.firstRow <= lastRow && a.lastRow >= firstRow && a.firstColumn <= lastColumn
        && a.lastColumn >= firstColumn;
}

// Keeps a 0-based row span in step with the deletion of row removed; false when
// the span consisted of that row alone.
bool shiftSpanForDeletedRow(int& first, int& last, int removed)
{
    // For example, with the span 3..7: removing 5 gives 3..6, and removing 2 gives 2..6. A span of
    // 5..5 with row 5 removed returns false.
    if (last < removed)
        return true;
    if (first > removed) {
        --first;
        --last;
        return true;
    }
    if (first == last)
        return false;
    --last;
    return true;
}

} // namespace

// --- Handle basics -------------------------------------------------------------

TextOrder::TextOrder() : m_collator(QLocale(QLocale::Italian, QLocale::Italy))
{
    // The sorting collation uses Italian rules and ignores case. Numeric mode is off, so digits
    // compare one character at a time ("10" sorts before "9"). Punctuation is not ignored by the
    // collator, so key() strips hyphens and apostrophes itself.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

TextOrder::Key TextOrder::key(const QString& text) const
{
    // Like Excel, hyphens and apostrophes do not count, except to put a
    // hyphenated text after the same text without them.
    QString plain = text;
    plain.remove(u'-');
    plain.remove(u'\'');
    // The key holds the collator sort key of the stripped text and a flag set when stripping
    // removed at least one character.
    return Key{m_collator.sortKey(plain), plain.size() != text.size()};
}

int TextOrder::compare(const Key& a, const Key& b)
{
    if (const int c = a.collated.compare(b.collated); c != 0)
        return c;
    // This breaks ties between equal collated texts. For example, "coop" (flag 0) sorts before
    // "co-op" (flag 1).
    return int(a.hyphenated) - int(b.hyphenated);
}

xls::Sheet& Sheet::sheet() const
{
    // The handle requires a state and an index inside data.sheets.
    Q_ASSERT(m_state && m_index >= 0 && m_index < static_cast<int>(m_state->data.sheets.size()));
    // When m_state->later reports that it covers this index, finishReading() runs before the
    // sheet's data is returned. Any method that reaches the data through sheet() therefore never
    // sees a partly loaded sheet.
    if (m_state->later && m_state->later->covers(static_cast<std::size_t>(m_index)))
        m_state->finishReading();
    return m_state->data.sheets[static_cast<std::size_t>(m_index)];
}

void Sheet::touch() const
{
    // Marks the workbook modified without recording rows. It is used for changes that sit outside
    // the cells' row data, such as column settings, the name and the window.
    m_state->modified = true;
}

void Sheet::touchRows(int firstRow0, int lastRow0) const
{
    m_state->modified = true;
    // Rows are recorded only when rowChanges already has an entry for this sheet. The cached fits
    // are dropped either way.
    if (static_cast<std::size_t>(m_index) < m_state->rowChanges.size())
        m_state->rowChanges[static_cast<std::size_t>(m_index)].markRows(firstRow0, lastRow0);
    forgetFits(firstRow0, lastRow0);
}

void Sheet::forgetFits(int firstRow0, int lastRow0) const
{
    if (static_cast<std::size_t>(m_index) >= m_state->fittedBlocks.size())
        return;
    auto& blocks = m_state->fittedBlocks[static_cast<std::size_t>(m_index)];
    // Rows firstRow0..lastRow0 map to blocks firstRow0/kRowsPerBlock..lastRow0/kRowsPerBlock. The
    // last block is clamped to the blocks that exist and a negative first row is clamped to 0. A
    // reset block is measured again by the next whole-column autoFitColumns.
    const int last = std::min(lastRow0 / xls::kRowsPerBlock, static_cast<int>(blocks.size()) - 1);
    for (int block = std::max(firstRow0, 0) / xls::kRowsPerBlock; block <= last; ++block)
        blocks[static_cast<std::size_t>(block)].reset();
}

const xls::Sheet& Sheet::data() const
{
    return sheet();
}

QString Sheet::name() const
{
    // Reads data.sheets directly instead of going through sheet(), so asking for the name never
    // forces finishReading().
    return m_state->data.sheets[static_cast<std::size_t>(m_index)].name;   // known before the sheet is read
}

SheetNameError Sheet::rename(const QString& name)
{
    // The name is checked against the workbook state together with this sheet's own index. Any
    // error is returned without changing the name.
    const SheetNameError error = Workbook::checkName(*m_state, name, m_index);
    if (error != SheetNameError::None)
        return error;
    sheet().name = name;
    touch();
    return SheetNameError::None;
}

void Sheet::activate()
{
    // Changes only the workbook's active sheet index, and does not set the modified flag.
    m_state->data.activeSheet = m_index;
}

// Takes 0-based coordinates. A cell with a value or a style of its own uses its style; a missing
// cell or a placeholder uses the column's style. column0 must index s.columns.
std::uint16_t Sheet::effectiveStyle(int row0, int column0) const
{
    const xls::Sheet& s = sheet();
    const xls::Cell* cell = s.cellAt(row0, column0);
    if (cell && !isPlaceholder(*cell))
        return cell->style;
    return s.columns[static_cast<std::size_t>(column0)].style;
}

// Takes 0-based coordinates and grows the rows and that row's cells just far enough to reach the
// cell. For example, writing column 4 (index 3) of an empty row leaves 4 cells. A placeholder is
// given its column's style, so the value written next keeps the look the cell already showed.
xls::Cell& Sheet::cellForWrite(int row0, int column0)
{
    xls::Sheet& s = sheet();
    const auto r = static_cast<std::size_t>(row0);
    const auto c = static_cast<std::size_t>(column0);
    if (s.rows.size() <= r)
        s.rows.resize(r + 1);
    auto& cells = s.rows[r].cells;
    if (cells.size() <= c)
        cells.resize(c + 1);
    xls::Cell& cell = cells[c];
    if (isPlaceholder(cell))
        cell.style = s.columns[c].style;
    return cell;
}

// --- Reading -------------------------------------------------------------------

CellValue Sheet::value(int row, int column) const
{
    // Invalid coordinates and cells that were never stored both give an empty CellValue.
    if (!isValidCell(row, column))
        return {};
    const xls::Cell* cell = sheet().cellAt(row - 1, column - 1);
    if (!cell)
        return {};
    switch (cell->kind) {
    case CellKind::Empty:
        return {};
    case CellKind::Text:
        return CellValue::fromText(sheet().textOf(*cell));
    case CellKind::Number:
        // A number whose style is a date style becomes a date value, read in the workbook's date
        // system.
        if (m_state->isDateStyle(cell->style))
            return CellValue::fromDateSerial(cell->number, m_state->data.dateSystem);
        return CellValue::fromNumber(cell->number);
    case CellKind::Boolean:
        // Any nonzero code reads as true.
        return CellValue::fromBoolean(cell->code != 0);
    case CellKind::Error:
        return CellValue::fromError(static_cast<xls::CellError>(cell->code));
    }
    return {};
}

// Builds the displayed text rather than the raw value. Booleans are written in Italian, dates use
// their style's number format, and other numbers go through numberText whatever their format.
QString Sheet::text(int row, int column) const
{
    if (!isValidCell(row, column))
        return {};
    const xls::Cell* cell = sheet().cellAt(row - 1, column - 1);
    if (!cell)
        return {};
    switch (cell->kind) {
    case CellKind::Empty:
        return {};
    case CellKind::Text:
        return sheet().textOf(*cell);
    case CellKind::Number:
        if (m_state->isDateStyle(cell->style))
            return dateText(cell->number, m_state->style(cell->style).numberFormat, m_state->data.dateSystem);
        return numberText(cell->number);
    case CellKind::Boolean:
        return cell->code != 0 ? QStringLiteral("VERO") : QStringLiteral("FALSO");
    case CellKind::Error:
        return errorText(static_cast<xls::CellError>(cell->code));
    }
    return {};
}

QStringList Sheet::rowTexts(int row, int firstColumn, int lastColumn) const
{
    QStringList texts;
    // Gives one entry per column, inclusive, with an empty string for empty or invalid cells. When
    // lastColumn < firstColumn the list is empty.
    for (int column = firstColumn; column <= lastColumn; ++column)
        texts.append(text(row, column));
    return texts;
}

bool Sheet::isEmpty(int row, int column) const
{
    // Invalid coordinates, missing cells and style-only cells all count as empty.
    return !isValidCell(row, column) || !hasValue(sheet().cellAt(row - 1, column - 1));
}

QString Sheet::numberFormat(int row, int column) const
{
    if (!isValidCell(row, column))
        return {};
    // Goes through effectiveStyle, so a cell that was never written reports its column's format.
    return m_state->style(effectiveStyle(row - 1, column - 1)).numberFormat;
}

// --- Writing -------------------------------------------------------------------

bool Sheet::setText(int row, int column, const QString& text)
{
    if (!isValidCell(row, column))
        return false;
    // Writing empty text clears the value and keeps the cell's style.
    if (text.isEmpty())
        return clear(row, column);
    // Text longer than kMaxTextLength is rejected and the cell is left unchanged.
    if (text.size() > kMaxTextLength)
        return false;
    xls::Cell& cell = cellForWrite(row - 1, column - 1);
    // The same text again keeps its place in the sheet's texts.
    if (cell.kind != CellKind::Text || sheet().textOf(cell) != text) {
        clearValue(cell);
        sheet().putText(cell, text);
    }
    touchRows(row - 1, row - 1);
    return true;
}

bool Sheet::setNumber(int row, int column, double number)
{
    if (!isValidCell(row, column))
        return false;
    xls::Cell& cell = cellForWrite(row - 1, column - 1);
    clearValue(cell);
    // NaN and infinities cannot be stored as numbers, so they become the Num error.
    if (std::isfinite(number)) {
        cell.kind = CellKind::Number;
        cell.number = number;
    } else {
        cell.kind = CellKind::Error;
        cell.code = static_cast<std::uint8_t>(xls::CellError::Num);
    }
    touchRows(row - 1, row - 1);
    return true;
}

// Does no coordinate check of its own, so callers must validate row and column first.
bool Sheet::writeDate(int row, int column, double serial, bool withTime)
{
    xls::Cell& cell = cellForWrite(row - 1, column - 1);
    clearValue(cell);
    cell.kind = CellKind::Number;
    cell.number = serial;
    // An existing date style is kept as it is. Otherwise a copy of the cell's style gets a date
    // format, with a time part when withTime is set, and is interned. Every other attribute of the
    // style is kept.
    if (!m_state->isDateStyle(cell.style)) {
        xls::Style style = m_state->style(cell.style);
        style.numberFormat = withTime ? QStringLiteral("dd/mm/yyyy hh:mm:ss") : QStringLiteral("dd/mm/yyyy");
        cell.style = m_state->data.internStyle(style);
    }
    touchRows(row - 1, row - 1);
    return true;
}

bool Sheet::setDate(int row, int column, QDate date)
{
    if (!isValidCell(row, column))
        return false;
    // toSerial gives no value for a date the workbook's date system cannot represent. In that case
    // the call returns false and the cell is not touched.
    const auto serial = toSerial(date, m_state->data.dateSystem);
    return serial && writeDate(row, column, *serial, false);
}

bool Sheet::setDateTime(int row, int column, const QDateTime& dateTime)
{
    if (!isValidCell(row, column))
        return false;
    const auto serial = toSerial(dateTime, m_state->data.dateSystem);
    return serial && writeDate(row, column, *serial, true);
}

bool Sheet::setBoolean(int row, int column, bool value)
{
    if (!isValidCell(row, column))
        return false;
    xls::Cell& cell = cellForWrite(row - 1, column - 1);
    clearValue(cell);
    cell.kind = CellKind::Boolean;
    cell.code = value ? 1 : 0;
    touchRows(row - 1, row - 1);
    return true;
}

bool Sheet::setValue(int row, int column, const CellValue& value)
{
    switch (value.kind()) {
    case CellValue::Kind::Empty:
        return clear(row, column);
    case CellValue::Kind::Text:
        return setText(row, column, value.text());
    case CellValue::Kind::Number:
        return setNumber(row, column, value.number());
    case CellValue::Kind::Date: {
        if (!isValidCell(row, column))
            return false;
        // Only a nonzero time of day selects the format with a time part, so a value at midnight
        // is written with a date-only format.
        const bool withTime = value.dateTime().time().msecsSinceStartOfDay() != 0;
        // When the value already uses the workbook's date system, its serial is stored directly.
        // Otherwise it is converted through its date and time.
        if (value.dateSystem() == m_state->data.dateSystem)
            return writeDate(row, column, value.number(), withTime);
        const auto serial = toSerial(value.dateTime(), m_state->data.dateSystem);
        return serial && writeDate(row, column, *serial, withTime);
    }
    case CellValue::Kind::Boolean:
        return setBoolean(row, column, value.boolean());
    case CellValue::Kind::Error: {
        if (!isValidCell(row, column))
            return false;
        // Error values are written inline, since no setter exists for them. The error code is
        // narrowed to the cell's 8-bit code.
        xls::Cell& cell = cellForWrite(row - 1, column - 1);
        clearValue(cell);
        cell.kind = CellKind::Error;
        cell.code = static_cast<std::uint8_t>(value.error());
        touchRows(row - 1, row - 1);
        return true;
    }
    }
    return false;
}

bool Sheet::clear(int row, int column)
{
    if (!isValidCell(row, column))
        return false;
    xls::Sheet& s = sheet();
    const auto r = static_cast<std::size_t>(row - 1);
    const auto c = static_cast<std::size_t>(column - 1);
    // Only cells already stored need clearing, but the row is recorded as changed either way. The
    // style stays on the cell.
    if (r < s.rows.size() && c < s.rows[r].cells.size())
        clearValue(s.rows[r].cells[c]);
    touchRows(row - 1, row - 1);
    return true;
}

void Sheet::clearContents(const RangeRef& range)
{
    const RangeRef r = range.normalized();
    if (!r.isValid())
        return;
    xls::Sheet& s = sheet();
    // Rows past the stored rows hold no values, so the loop stops at the stored row count. Cells
    // are clipped the same way for each row.
    const int lastRow = std::min(r.last.row, static_cast<int>(s.rows.size()));
    for (int row = r.first.row; row <= lastRow; ++row) {
        auto& cells = s.rows[static_cast<std::size_t>(row - 1)].cells;
        const int lastColumn = std::min(r.last.column, static_cast<int>(cells.size()));
        for (int column = r.first.column; column <= lastColumn; ++column)
            clearValue(cells[static_cast<std::size_t>(column - 1)]);
    }
    // The whole requested row span is recorded, including rows beyond the stored rows.
    touchRows(r.first.row - 1, r.last.row - 1);
}

// --- Navigation ----------------------------------------------------------------

int Sheet::endDown(int row, int column) const
{
    // Returns 0 for an invalid start, otherwise a 1-based row. In a column with no values below
    // the start, the move lands on kMaxRow.
    if (!isValidCell(row, column))
        return 0;
    const xls::Sheet& s = sheet();
    const auto hasValueAt = [&](int r) { return hasValue(s.cellAt(r, column - 1)); };
    // The stored row count bounds where values can sit, and kMaxRow - 1 is the 0-based bottom
    // edge.
    return endMove(row - 1, 1, kMaxRow - 1, static_cast<int>(s.rows.size()), hasValueAt) + 1;
}

int Sheet::endUp(int row, int column) const
{
    if (!isValidCell(row, column))
        return 0;
    const xls::Sheet& s = sheet();
    const auto hasValueAt = [&](int r) { return hasValue(s.cellAt(r, column - 1)); };
    return endMove(row - 1, -1, 0, static_cast<int>(s.rows.size()), hasValueAt) + 1;
}

int Sheet::endRight(int row, int column) const
{
    if (!isValidCell(row, column))
        return 0;
    const xls::Sheet& s = sheet();
    const auto r = static_cast<std::size_t>(row - 1);
    // A row that is not stored has extent 0, so a move along it finds no values and goes to the
    // edge.
    const int extent = r < s.rows.size() ? static_cast<int>(s.rows[r].cells.size()) : 0;
    const auto hasValueAt = [&](int c) { return hasValue(s.cellAt(row - 1, c)); };
    return endMove(column - 1, 1, kMaxColumn - 1, extent, hasValueAt) + 1;
}

int Sheet::endLeft(int row, int column) const
{
    if (!isValidCell(row, column))
        return 0;
    const xls::Sheet& s = sheet();
    const auto r = static_cast<std::size_t>(row - 1);
    const int extent = r < s.rows.size() ? static_cast<int>(s.rows[r].cells.size()) : 0;
    const auto hasValueAt = [&](int c) { return hasValue(s.cellAt(row - 1, c)); };
    return endMove(column - 1, -1, 0, extent, hasValueAt) + 1;
}

int Sheet::lastFilledRow(int column) const
{
    // Walks up from the bottom row. When the bottom cell is empty, this lands on the last value
    // above it, or on row 1 when the column has none. When the bottom cell holds a value, it stops
    // at the top of the run of values that ends there.
    return endUp(kMaxRow, column);
}

int Sheet::lastNonEmptyRow(int column) const
{
    // This check covers a value in the bottom row, which lastFilledRow would report as the top of
    // its run.
    if (!isEmpty(kMaxRow, column))
        return kMaxRow;
    const int row = lastFilledRow(column);
    // lastFilledRow gives row 1 for a column with no values, so an empty row 1 turns into 0.
    return isEmpty(row, column) ? 0 : row;
}

int Sheet::lastUsedRow() const
{
    // Scans the stored rows from the bottom. Cells that carry only a style do not count, and a
    // sheet with no values gives 0.
    const auto& rows = sheet().rows;
    for (std::size_t r = rows.size(); r-- > 0;) {
        for (const xls::Cell& cell : rows[r].cells) {
            if (cell.kind != CellKind::Empty)
                return static_cast<int>(r) + 1;
        }
    }
    return 0;
}

QStringList Sheet::columnTextsDown(int firstRow, int column) const
{
    QStringList texts;
    // Collects texts until the first empty cell or the last used row. For example, values in rows
    // 2 to 4 with firstRow 2 give three texts.
    const int last = lastUsedRow();
    for (int row = firstRow; row <= last && !isEmpty(row, column); ++row)
        texts << text(row, column);
    return texts;
}

std::optional<int> Sheet::firstEmptyRow(int column) const
{
    // Below the last used row everything is empty.
    const int last = std::min(lastUsedRow() + 1, xls::kMaxRows);
    for (int row = 1; row <= last; ++row)
        if (isEmpty(row, column))
            return row;
    return std::nullopt;
}

int Sheet::lastUsedColumn() const
{
    int last = 0;
    for (const xls::Row& row : sheet().rows) {
        // Each row is scanned only down to the best column found so far. With last = 5 and a row
        // of 8 cells, indices 7, 6 and 5 are checked.
        for (std::size_t c = row.cells.size(); c-- > static_cast<std::size_t>(last);) {
            if (row.cells[c].kind != CellKind::Empty) {
                last = static_cast<int>(c) + 1;
                break;
            }
        }
    }
    return last;
}

int Sheet::cellCount() const
{
    // Counts cells holding a value. Style-only cells are not counted.
    int count = 0;
    for (const xls::Row& row : sheet().rows) {
        for (const xls::Cell& cell : row.cells)
            count += cell.kind != CellKind::Empty ? 1 : 0;
    }
    return count;
}

// --- Rows and blocks -----------------------------------------------------------

bool Sheet::deleteRow(int row)
{
    if (row < 1 || row > kMaxRow)
        return false;
    xls::Sheet& s = sheet();
    const int removed = row - 1;
    // A row beyond the stored rows has no cells to erase, but page breaks, ranges and titles below
    // it still move up.
    if (removed < static_cast<int>(s.rows.size()))
        s.rows.erase(s.rows.begin() + removed);

    // A manual break sits above the row it belongs to and goes with it.
    auto& breaks = s.pageSetup.rowBreaks;
    std::vector<std::uint16_t> kept;
    kept.reserve(breaks.size());
    // A break on the deleted row is dropped and breaks after it move up by one. A break that ends
    // at 0, or that is not larger than the previous kept one, is dropped. For example, breaks {3,
    // 5, 6} with row 5 (0-based) removed become {3, 5}.
    for (const std::uint16_t at : breaks) {
        if (at == removed)
            continue;
        const int moved = at > removed ? at - 1 : at;
        if (moved > 0 && (kept.empty() || kept.back() < moved))
            kept.push_back(static_cast<std::uint16_t>(moved));
    }
    breaks = std::move(kept);

    // Ranges made of the deleted row alone are dropped. Merges reduced to a single cell are
    // dropped as well, while single-cell print areas are kept.
    auto shiftRanges = [removed](std::vector<xls::CellRange>& ranges, bool dropSingleCells) {
        std::vector<xls::CellRange> result;
        result.reserve(ranges.size());
        for (xls::CellRange range : ranges) {
            if (!shiftSpanForDeletedRow(range.firstRow, range.lastRow, removed))
                continue;
            if (dropSingleCells && range.firstRow == range.lastRow && range.firstColumn == range.lastColumn)
                continue;
            result.push_back(range);
        }
        ranges = std::move(result);
    };
    // Whether any merges existed is read before the shift, because the shift can empty the list.
    const bool merges = !s.mergedCells.empty();
    shiftRanges(s.mergedCells, true);
    shiftRanges(s.pageSetup.printArea, false);

    if (auto& titles = s.pageSetup.titleRows) {
        // Title rows that consisted of the deleted row alone are removed.
        if (!shiftSpanForDeletedRow(titles->first, titles->last, removed))
            titles.reset();
    }
    m_state->modified = true;
    if (static_cast<std::size_t>(m_index) < m_state->rowChanges.size())
        m_state->rowChanges[static_cast<std::size_t>(m_index)].removeRow(removed);
    // A merge shortened or dropped may free cells above the row too.
    forgetFits(merges ? 0 : removed, xls::kMaxRows - 1);
    return true;
}

bool Sheet::sort(const RangeRef& block, int keyColumn, bool ascending, bool hasHeader)
{
    const RangeRef b = block.normalized();
    // The key column must lie inside the block.
    if (!b.isValid() || keyColumn < b.first.column || keyColumn > b.last.column)
        return false;
    xls::Sheet& s = sheet();
    // Rows past the end of the sheet's rows are empty and stay last anyway.
    const int firstRow0 = b.first.row - 1 + (hasHeader ? 1 : 0);
    const int lastRow0 = std::min(b.last.row, static_cast<int>(s.rows.size())) - 1;
    // The rows are recorded before the early return, so a block with one row or none still sets
    // the modified flag.
    touchRows(firstRow0, lastRow0);
    if (lastRow0 <= firstRow0)
        return true;
    const int count = lastRow0 - firstRow0 + 1;
    const int key0 = keyColumn - 1;

    // The numeric values of the categories give their ascending order: numbers, texts, booleans,
    // errors, then blanks.
    enum Category : std::uint8_t { Numbers, Texts, Booleans, Errors, Blanks };
    struct Key {
        Category category = Blanks;
        double number = 0;
        int textKey = -1;
    };
    // Each text cell's collation key is computed once, stored in textKeys and referenced by its
    // textKey index.
    const TextOrder textOrder;
    std::vector<Key> keys(static_cast<std::size_t>(count));
    std::vector<TextOrder::Key> textKeys;
    for (int i = 0; i < count; ++i) {
        const xls::Cell* cell = s.cellAt(firstRow0 + i, key0);
        Key& key = keys[static_cast<std::size_t>(i)];
        if (!cell)
            continue;
        switch (cell->kind) {
        case CellKind::Empty:
            break;
        case CellKind::Number:
            key.category = Numbers;
            key.number = cell->number;
            break;
        case CellKind::Text:
            key.category = Texts;
            key.textKey = static_cast<int>(textKeys.size());
            textKeys.push_back(textOrder.key(s.textOf(*cell)));
            break;
        case CellKind::Boolean:
            key.category = Booleans;
            // Booleans compare as 0 and 1, so false comes before true in ascending order.
            key.number = cell->code != 0 ? 1 : 0;
            break;
        case CellKind::Error:
            key.category = Errors;
            break;
        }
    }

    // Errors compare equal to each other, so they keep their original order under the stable sort.
    const auto compare = [&](const Key& a, const Key& b) -> int {
        if (a.category != b.category)
            return a.category < b.category ? -1 : 1;
        switch (a.category) {
        case Numbers:
        case Booleans:
            return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        case Texts:
            return TextOrder::compare(textKeys[static_cast<std::size_t>(a.textKey)], textKeys[static_cast<std::size_t>(b.textKey)]);
        default:
            return 0;
        }
    };
    // order[i] ends up as the original index of the row that goes to position i.
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
        const Key& a = keys[static_cast<std::size_t>(ia)];
        const Key& b = keys[static_cast<std::size_t>(ib)];
        // Blanks come last in both directions and never compare less than each other. In
        // descending order the other categories are reversed: errors, booleans, texts, numbers.
        if (a.category == Blanks || b.category == Blanks)
            return a.category != Blanks && b.category == Blanks;
        const int c = compare(a, b);
        return ascending ? c < 0 : c > 0;
    });

    // Move the block's part of each row to its place, one permutation cycle at
    // a time: position i receives the row that was at order[i].
    const int firstColumn0 = b.first.column - 1;
    const int width = b.columnCount();
    // Moves the block's cells out of row i. Positions past the row's stored cells are read as
    // default cells.
    const auto takeSegment = [&](int i, std::vector<xls::Cell>& out) {
        auto& cells = s.rows[static_cast<std::size_t>(firstRow0 + i)].cells;
        for (int k = 0; k < width; ++k) {
            const auto c = static_cast<std::size_t>(firstColumn0 + k);
            out[static_cast<std::size_t>(k)] = c < cells.size() ? std::move(cells[c]) : xls::Cell{};
        }
    };
    // Grows the row only up to its last cell that is not a placeholder, so trailing placeholders
    // never lengthen it. Positions still past the end are skipped, because they would only hold
    // placeholders.
    const auto putSegment = [&](int i, std::vector<xls::Cell>& in) {
        auto& cells = s.rows[static_cast<std::size_t>(firstRow0 + i)].cells;
        int needed = 0;
        for (int k = width; k > 0; --k) {
            if (!isPlaceholder(in[static_cast<std::size_t>(k - 1)])) {
                needed = firstColumn0 + k;
                break;
            }
        }
        if (static_cast<int>(cells.size()) < needed)
            cells.resize(static_cast<std::size_t>(needed));
        for (int k = 0; k < width; ++k) {
            const auto c = static_cast<std::size_t>(firstColumn0 + k);
            if (c < cells.size())
                cells[c] = std::move(in[static_cast<std::size_t>(k)]);
        }
    };
    // For example, order = [2, 0, 1] starting at 0: the old row 0 is held, row 2 goes to position
    // 0 and row 1 goes to position 2. The held row then lands at position 1. Only two buffers of
    // one block width are used.
    std::vector<bool> placed(static_cast<std::size_t>(count), false);
    std::vector<xls::Cell> held(static_cast<std::size_t>(width));
    std::vector<xls::Cell> moving(static_cast<std::size_t>(width));
    for (int start = 0; start < count; ++start) {
        if (placed[static_cast<std::size_t>(start)] || order[static_cast<std::size_t>(start)] == start) {
            placed[static_cast<std::size_t>(start)] = true;
            continue;
        }
        takeSegment(start, held);
        int at = start;
        while (true) {
            placed[static_cast<std::size_t>(at)] = true;
            const int from = order[static_cast<std::size_t>(at)];
            if (from == start) {
                putSegment(at, held);
                break;
            }
            takeSegment(from, moving);
            putSegment(at, moving);
            at = from;
        }
    }
    return true;
}

// --- Formats -------------------------------------------------------------------

void Sheet::editStyles(const RangeRef& range, const std::function<void(xls::Style&)>& edit)
{
    // The edit is applied to copies of the styles and never to a style that is already stored.
    const RangeRef r = range.normalized();
    if (!r.isValid())
        return;
    xls::Sheet& s = sheet();
    auto& styles = m_state->data.styles;
    // Old style -> edited style; each distinct old style is interned once.
    std::vector<int> remap(styles.size(), -1);
    const auto mapStyle = [&](std::uint16_t old) -> std::uint16_t {
        // An out-of-range style index is treated as style 0.
        std::size_t key = old < styles.size() ? old : 0;
        // internStyle can add styles while the loop runs, so remap is grown to cover the new
        // indices.
        if (key >= remap.size())
            remap.resize(styles.size(), -1);
        if (remap[key] < 0) {
            xls::Style edited = styles[key];
            edit(edited);
            // An edit that changes nothing keeps the old index and interns nothing.
            remap[key] = edited == styles[key] ? static_cast<int>(key) : m_state->data.internStyle(edited);
        }
        return static_cast<std::uint16_t>(remap[key]);
    };
    const int firstColumn0 = r.first.column - 1;
    const int lastColumn0 = r.last.column - 1;

    // Placeholders are skipped here. Under whole columns they show the column style, which has
    // just been remapped; under whole rows they stay as they are. Only rows that actually changed
    // are recorded, but the modified flag is always set.
    if (r.isWholeColumns() || r.isWholeRows()) {
        // Whole columns: the columns' own styles and the cells that exist. Whole
        // rows (the model has no row styles): the cells that exist.
        if (r.isWholeColumns()) {
            for (int c = firstColumn0; c <= lastColumn0; ++c) {
                auto& column = s.columns[static_cast<std::size_t>(c)];
                column.style = mapStyle(column.style);
            }
        }
        const int lastRow0 = std::min(r.last.row, static_cast<int>(s.rows.size())) - 1;
        for (int row0 = r.first.row - 1; row0 <= lastRow0; ++row0) {
            auto& cells = s.rows[static_cast<std::size_t>(row0)].cells;
            const int last = std::min(lastColumn0, static_cast<int>(cells.size()) - 1);
            bool changed = false;
            for (int c = firstColumn0; c <= last; ++c) {
                xls::Cell& cell = cells[static_cast<std::size_t>(c)];
                if (isPlaceholder(cell))
                    continue;
                const std::uint16_t edited = mapStyle(cell.style);
                changed = changed || edited != cell.style;
                cell.style = edited;
            }
            if (changed)
                touchRows(row0, row0);
        }
        touch();
        return;
    }
    // A bounded range: every cell of it, empty ones as formatted blanks.
    if (s.rows.size() < static_cast<std::size_t>(r.last.row))
        s.rows.resize(static_cast<std::size_t>(r.last.row));
    for (int row0 = r.first.row - 1; row0 <= r.last.row - 1; ++row0) {
        auto& cells = s.rows[static_cast<std::size_t>(row0)].cells;
        if (cells.size() < static_cast<std::size_t>(lastColumn0 + 1))
            cells.resize(static_cast<std::size_t>(lastColumn0 + 1));
        for (int c = firstColumn0; c <= lastColumn0; ++c) {
            xls::Cell& cell = cells[static_cast<std::size_t>(c)];
            const std::uint16_t base =
                isPlaceholder(cell) ? s.columns[static_cast<std::size_t>(c)].style : cell.style;
            cell.style = mapStyle(base);
        }
    }
    touchRows(r.first.row - 1, r.last.row - 1);
}

void Sheet::setNumberFormat(const RangeRef& range, const QString& numberFormat)
{
    editStyles(range, [&](xls::Style& style) { style.numberFormat = numberFormat; });
}

void Sheet::setHorizontalAlignment(const RangeRef& range, xls::HorizontalAlignment alignment)
{
    editStyles(range, [&](xls::Style& style) { style.horizontal = alignment; });
}

void Sheet::setVerticalAlignment(const RangeRef& range, xls::VerticalAlignment alignment)
{
    editStyles(range, [&](xls::Style& style) { style.vertical = alignment; });
}

void Sheet::setWrap(const RangeRef& range, bool wrap)
{
    editStyles(range, [&](xls::Style& style) { style.wrap = wrap; });
}

bool Sheet::setIndent(const RangeRef& range, int indent)
{
    // Indents run from 0 to 15. Other values are rejected without editing.
    if (indent < 0 || indent > 15)
        return false;
    editStyles(range, [&](xls::Style& style) { style.indent = static_cast<std::uint8_t>(indent); });
    return true;
}

void Sheet::setShrinkToFit(const RangeRef& range, bool shrink)
{
    editStyles(range, [&](xls::Style& style) { style.shrinkToFit = shrink; });
}

bool Sheet::setRotation(const RangeRef& range, int degrees)
{
    std::uint8_t rotation = 0;
    // The stacked value is stored as 255, counter-clockwise angles are stored as they are, and
    // clockwise angles become 91..180. For example, -30 is stored as 120. Angles outside -90..90
    // fail.
    if (degrees == kStackedRotation)
        rotation = 255;
    else if (degrees >= 0 && degrees <= 90)
        rotation = static_cast<std::uint8_t>(degrees);
    else if (degrees < 0 && degrees >= -90)
        rotation = static_cast<std::uint8_t>(90 - degrees);  // clockwise: 91..180
    else
        return false;
    editStyles(range, [&](xls::Style& style) { style.rotation = rotation; });
    return true;
}

void Sheet::setReadingOrder(const RangeRef& range, xls::ReadingOrder order)
{
    editStyles(range, [&](xls::Style& style) { style.readingOrder = order; });
}

bool Sheet::setFontSize(const RangeRef& range, double points)
{
    // The check is written in negated form so that NaN also fails. For example, 12.5 points
    // becomes 250 twips.
    if (!(points >= 1 && points <= 409))
        return false;
    const auto twips = static_cast<std::uint16_t>(std::lround(points * 20));
    editStyles(range, [&](xls::Style& style) { style.font.heightTwips = twips; });
    return true;
}

void Sheet::setBold(const RangeRef& range, bool bold)
{
    // Bold is weight 700 and regular is 400.
    editStyles(range, [&](xls::Style& style) { style.font.weight = bold ? 700 : 400; });
}

void Sheet::unmerge(const RangeRef& range)
{
    const RangeRef r = range.normalized();
    if (!r.isValid())
        return;
    auto& merged = sheet().mergedCells;
    // Any merge that touches the range, even in part, is removed whole, including the part that
    // lies outside the range.
    std::erase_if(merged, [&](const xls::CellRange& m) {
        return overlaps(m, r.first.row - 1, r.last.row - 1, r.first.column - 1, r.last.column - 1);
    });
    // All cached fits are dropped, because merged cells are left out of measurement.
    forgetFits(0, xls::kMaxRows - 1);
    touch();
}

void Sheet::resetAlignment(const RangeRef& range)
{
    // Horizontal and vertical alignment and wrapping are left as they are. Merges in the range are
    // then removed.
    editStyles(range, [](xls::Style& style) {
        style.rotation = 0;
        style.indent = 0;
        style.shrinkToFit = false;
        style.readingOrder = xls::ReadingOrder::Context;
    });
    unmerge(range);
}

// --- Sizes ---------------------------------------------------------------------

void Sheet::autoFitColumns(const RangeRef& range)
{
    const RangeRef r = range.normalized();
    if (!r.isValid())
        return;
    xls::Sheet& s = sheet();
    const int firstColumn0 = r.first.column - 1;
    const int lastColumn0 = r.last.column - 1;
    // Holds, for each column of the range, its widest text in digit widths at the cell's font.
    std::vector<double> widest(static_cast<std::size_t>(r.columnCount()), 0.0);
    const int lastRow0 = std::min(r.last.row, static_cast<int>(s.rows.size())) - 1;
    // A text is measured once a fit, however many cells hold it.
    std::vector<double> textLines(s.texts.size(), -1.0);
    // The widest text of the columns of rows first to last, hidden columns too.
    const auto measureRows = [&](int firstRow0, int lastRow0, int firstColumn0, int lastColumn0, std::vector<double>& into) {
        for (int row0 = firstRow0; row0 <= lastRow0; ++row0) {
            const auto& cells = s.rows[static_cast<std::size_t>(row0)].cells;
            const int last = std::min(lastColumn0, static_cast<int>(cells.size()) - 1);
            for (int c = firstColumn0; c <= last; ++c) {
                const xls::Cell& cell = cells[static_cast<std::size_t>(c)];
                if (cell.kind == CellKind::Empty)
                    continue;
                // Like Excel, merged cells do not count.
                const bool inMerge = std::any_of(s.mergedCells.begin(), s.mergedCells.end(),
                                                 [&](const xls::CellRange& m) { return overlaps(m, row0, row0, c, c); });
                if (inMerge)
                    continue;
                double line = 0;
                // Text cells reuse the cached width of their shared text. Other kinds are measured
                // through their displayed text, at 1-based coordinates.
                if (cell.kind == CellKind::Text && cell.textIndex < textLines.size()) {
                    double& known = textLines[cell.textIndex];
                    if (known < 0)
                        known = widestLine(s.texts[cell.textIndex]);
                    line = known;
                } else {
                    line = widestLine(text(row0 + 1, c + 1));
                }
                const double width = inFont(line, m_state->style(cell.style).font);
                const auto at = static_cast<std::size_t>(c - firstColumn0);
                // A freshly created block cache starts empty, so into grows as columns are found.
                if (into.size() <= at)
                    into.resize(at + 1, 0.0);
                into[at] = std::max(into[at], width);
            }
        }
    };
    // Blocks cover all columns, so a later fit of any column subset can reuse them. They live in
    // fittedBlocks for this sheet until forgetFits resets them.
    if (r.first.row == 1 && r.last.row >= kMaxRow) {
        // Whole columns: each row block is measured once and kept until its
        // rows change.
        auto& fitted = m_state->fittedBlocks;
        if (fitted.size() <= static_cast<std::size_t>(m_index))
            fitted.resize(static_cast<std::size_t>(m_index) + 1);
        auto& blocks = fitted[static_cast<std::size_t>(m_index)];
        blocks.resize(static_cast<std::size_t>(xls::kRowBlocks));
        // Only blocks up to the last stored row are visited.
        for (int block = 0; block * xls::kRowsPerBlock <= lastRow0; ++block) {
            auto& measured = blocks[static_cast<std::size_t>(block)];
            if (!measured) {
                measured.emplace();
                const int first = block * xls::kRowsPerBlock;
                measureRows(first, std::min(first + xls::kRowsPerBlock - 1, lastRow0), 0, kMaxColumn - 1, *measured);
            }
            // A block's measurements end at the last column that held a measured value.
            const int last = std::min(lastColumn0, static_cast<int>(measured->size()) - 1);
            for (int c = firstColumn0; c <= last; ++c) {
                double& best = widest[static_cast<std::size_t>(c - firstColumn0)];
                best = std::max(best, (*measured)[static_cast<std::size_t>(c)]);
            }
        }
    } else {
        measureRows(r.first.row - 1, lastRow0, firstColumn0, lastColumn0, widest);
    }
    for (int c = firstColumn0; c <= lastColumn0; ++c) {
        auto& column = s.columns[static_cast<std::size_t>(c)];
        // Hidden columns keep their width.
        if (column.hidden)
            continue;
        const double width = widest[static_cast<std::size_t>(c - firstColumn0)];
        // Half a character of slack for the estimate.
        column.width = width > 0 ? widthUnits(std::min(width + 0.5, 255.0)) : 0;
    }
    touch();
}

void Sheet::autoFitColumns()
{
    autoFitColumns(RangeRef::wholeSheet());
}

bool Sheet::setRowHeight(int row, double points)
{
    // NaN heights fail the negated check.
    if (row < 1 || row > kMaxRow || !(points >= 0 && points <= 409.5))
        return false;
    xls::Sheet& s = sheet();
    if (s.rows.size() < static_cast<std::size_t>(row))
        s.rows.resize(static_cast<std::size_t>(row));
    xls::Row& r = s.rows[static_cast<std::size_t>(row - 1)];
    // A height of 0 hides the row and leaves its stored height as it was.
    if (points == 0) {
        r.hidden = true;
    } else {
        r.hidden = false;
        // For example, 15 points becomes 300 twips, and customHeight marks the height as set
        // explicitly.
        r.heightTwips = static_cast<std::uint16_t>(std::lround(points * 20));
        r.customHeight = true;
    }
    touchRows(row - 1, row - 1);
    return true;
}

double Sheet::rowHeight(int row) const
{
    if (row < 1 || row > kMaxRow)
        return 0;
    const xls::Sheet& s = sheet();
    const auto r = static_cast<std::size_t>(row - 1);
    if (r < s.rows.size()) {
        if (s.rows[r].hidden)
            return 0;
        // A stored height of 0 means the sheet's default row height.
        if (s.rows[r].heightTwips != 0)
            return s.rows[r].heightTwips / 20.0;
    }
    return s.defaultRowHeightTwips / 20.0;
}

bool Sheet::setColumnWidth(int column, double characters)
{
    if (column < 1 || column > kMaxColumn || !(characters >= 0 && characters <= 255))
        return false;
    auto& c = sheet().columns[static_cast<std::size_t>(column - 1)];
    // A width of 0 hides the column and keeps the stored width.
    if (characters == 0) {
        c.hidden = true;
    } else {
        c.hidden = false;
        c.width = widthUnits(characters);
    }
    touch();
    return true;
}

double Sheet::columnWidth(int column) const
{
    if (column < 1 || column > kMaxColumn)
        return 0;
    const xls::Sheet& s = sheet();
    const auto& c = s.columns[static_cast<std::size_t>(column - 1)];
    if (c.hidden)
        return 0;
    // A stored width of 0 means the sheet's default column width.
    return widthCharacters(c.width != 0 ? c.width : xls::defaultColumnWidthUnits(s));
}

// --- Window --------------------------------------------------------------------

void Sheet::freezePanes(CellRef topLeft)
{
    if (!topLeft.isValid())
        return;
    xls::Sheet& s = sheet();
    // topLeft is the first cell that is not frozen. For example, B3 freezes 2 rows and 1 column,
    // and the scroll position starts at that cell.
    s.frozenRows = topLeft.row - 1;
    s.frozenColumns = topLeft.column - 1;
    s.topRow = topLeft.row - 1;
    s.leftColumn = topLeft.column - 1;
    touch();
}

void Sheet::unfreeze()
{
    xls::Sheet& s = sheet();
    // Also moves the scroll position back to the top-left corner.
    s.frozenRows = 0;
    s.frozenColumns = 0;
    s.topRow = 0;
    s.leftColumn = 0;
    touch();
}

int Sheet::frozenRows() const
{
    return sheet().frozenRows;
}

int Sheet::frozenColumns() const
{
    return sheet().frozenColumns;
}

QString Sheet::scrollArea() const
{
    const auto& areas = m_state->scrollAreas;
    const auto i = static_cast<std::size_t>(m_index);
    // Areas are kept per sheet in the workbook state. A sheet without an entry reports an empty
    // string.
    return i < areas.size() ? areas[i] : QString();
}

bool Sheet::setScrollArea(const QString& area)
{
    QString stored;
    // An empty area clears the setting. Text that cannot be parsed returns false and leaves the
    // stored area unchanged.
    if (!area.isEmpty()) {
        const auto range = parseRange(area);
        if (!range)
            return false;
        // The area is stored as re-rendered from the parsed range rather than as the caller wrote
        // it. This method does not set the modified flag.
        stored = address(*range, true);
    }
    auto& areas = m_state->scrollAreas;
    const auto i = static_cast<std::size_t>(m_index);
    if (areas.size() <= i)
        areas.resize(i + 1);
    areas[i] = stored;
    return true;
}

CellRef Sheet::activeCell() const
{
    const xls::Sheet& s = sheet();
    // Stored as 0-based and returned as 1-based.
    return {s.activeRow + 1, s.activeColumn + 1};
}

void Sheet::select(CellRef cell)
{
    // Invalid cells are ignored, and selecting does not set the modified flag.
    if (!cell.isValid())
        return;
    xls::Sheet& s = sheet();
    s.activeRow = cell.row - 1;
    s.activeColumn = cell.column - 1;
}

const xls::PageSetup& Sheet::pageSetup() const
{
    return sheet().pageSetup;
}

xls::PageSetup& Sheet::editPageSetup()
{
    // Marks the workbook modified before handing out the mutable setup, whether or not the caller
    // then changes anything.
    touch();
    return sheet().pageSetup;
}

} // namespace quadrilo::store
