/*
 * Holds the small helpers of the workbook model: style interning, sheet lookup by name, the text
 * store each sheet keeps for its Text cells, value equality of sheets and the test for date number
 * formats. Text cells carry only an index into their sheet's texts. putText appends to that store
 * and compactTexts later renumbers it. Equality reads texts through textOf, so where a text sits
 * in the store does not count.
 */
#include "xls/Workbook.h"

#include <limits>

namespace quadrilo::xls {

// Linear search, so interning N styles costs O(N²) comparisons. The returned index is that of the
// first equal style, so equal styles never take two places.
std::uint16_t Workbook::internStyle(const Style& style)
{
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (styles[i] == style)
            return static_cast<std::uint16_t>(i);
    }
    // The index must fit the cell's 16 bits; a table that full falls back to the
    // default style (far beyond the ~4000 formats Excel itself accepts).
    if (styles.size() >= std::numeric_limits<std::uint16_t>::max())
        return 0;
    styles.push_back(style);
    return static_cast<std::uint16_t>(styles.size() - 1);
}

// Returns the first sheet whose name equals the given one, ignoring case, or null when none does;
// the const overload below does the same.
Sheet* Workbook::sheetByName(const QString& name)
{
    for (Sheet& sheet : sheets) {
        if (sheet.name.compare(name, Qt::CaseInsensitive) == 0)
            return &sheet;
    }
    return nullptr;
}

const Sheet* Workbook::sheetByName(const QString& name) const
{
    for (const Sheet& sheet : sheets) {
        if (sheet.name.compare(name, Qt::CaseInsensitive) == 0)
            return &sheet;
    }
    return nullptr;
}

// A static empty string lets textOf return a reference for cells that hold no text.
const QString& Sheet::emptyText()
{
    static const QString empty;
    return empty;
}

// Texts are only appended: the cell's former text stays in texts, unused, until compactTexts. On
// an empty text the cell's code and number stay as they were, but an Empty cell reads as empty
// whatever they hold.
void Sheet::putText(Cell& cell, QString text)
{
    if (text.isEmpty()) {
        cell.kind = CellKind::Empty;
        cell.textIndex = 0;
        return;
    }
    cell.kind = CellKind::Text;
    cell.code = 0;
    cell.number = 0;
    cell.textIndex = static_cast<std::uint32_t>(texts.size());
    texts.push_back(std::move(text));
}

// Keeps only the texts that Text cells point at, in order of first use by row, then column, and
// renumbers the cells. With texts [a, b, c] and cells pointing at 2, 0, 2, texts becomes [c, a]
// and the cells point at 0, 1, 0. A cell whose index is out of range keeps that index unchanged.
void Sheet::compactTexts()
{
    constexpr std::uint32_t kUnused = UINT32_MAX;
    std::vector<std::uint32_t> moved(texts.size(), kUnused);
    std::vector<QString> kept;
    for (Row& row : rows)
        for (Cell& cell : row.cells) {
            if (cell.kind != CellKind::Text || cell.textIndex >= texts.size())
                continue;
            std::uint32_t& to = moved[cell.textIndex];
            if (to == kUnused) {
                to = static_cast<std::uint32_t>(kept.size());
                kept.push_back(std::move(texts[cell.textIndex]));
            }
            cell.textIndex = to;
        }
    texts = std::move(kept);
}

// Styles are compared by index, so cells of two different workbooks match only when their style
// tables agree at that index.
bool sameCell(const Sheet& a, const Cell& cellA, const Sheet& b, const Cell& cellB)
{
    if (cellA.kind != cellB.kind || cellA.code != cellB.code || cellA.style != cellB.style)
        return false;
    if (cellA.kind == CellKind::Text)
        return a.textOf(cellA) == b.textOf(cellB);
    return cellA.number == cellB.number;
}

bool Sheet::operator==(const Sheet& other) const
{
    const bool sameSettings = name == other.name && visibility == other.visibility && columns == other.columns
        && defaultColumnWidth == other.defaultColumnWidth && standardWidth == other.standardWidth
        && defaultRowHeightTwips == other.defaultRowHeightTwips && frozenRows == other.frozenRows
        && frozenColumns == other.frozenColumns && topRow == other.topRow && leftColumn == other.leftColumn
        && activeRow == other.activeRow && activeColumn == other.activeColumn && zoom == other.zoom
        && showGridlines == other.showGridlines && mergedCells == other.mergedCells && pageSetup == other.pageSetup;
    // Rows are compared by position, so a row that is present but empty in one sheet and missing
    // in the other makes the sheets differ.
    if (!sameSettings || rows.size() != other.rows.size())
        return false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& mine = rows[r];
        const Row& theirs = other.rows[r];
        if (mine.heightTwips != theirs.heightTwips || mine.customHeight != theirs.customHeight || mine.hidden != theirs.hidden
            || mine.cells.size() != theirs.cells.size())
            return false;
        for (std::size_t c = 0; c < mine.cells.size(); ++c)
            if (!sameCell(*this, mine.cells[c], other, theirs.cells[c]))
                return false;
    }
    return true;
}

// For example, [Red]0.00 is not a date format; [h]:mm and dd/mm are. A 0 followed by the quoted
// text "days" is not, since quoted text is skipped. Any m counts, whether it stands for month or
// minute.
bool isDateFormat(const QString& numberFormat)
{
    // Skip quoted text, escaped and padding characters and bracketed parts
    // (colours, conditions, locales) except elapsed-time codes [h] [m] [s];
    // a date or time code left over makes it a date format.
    const qsizetype n = numberFormat.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = numberFormat[i];
        if (c == u'"') {
            const qsizetype close = numberFormat.indexOf(u'"', i + 1);
            // An unclosed quote skips the rest of the string.
            i = close < 0 ? n : close + 1;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            // Skips the marker and the one character it governs; at the end of the string i may
            // pass n, which ends the loop.
            i += 2;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = numberFormat.indexOf(u']', i + 1);
            const qsizetype end = close < 0 ? n : close;
            // Elapsed-time codes repeat one letter, as in [h], [hh] or [mmm]; a colour such as
            // [Red] or a condition such as [>100] fails the test and is skipped as a whole.
            bool elapsed = end > i + 1;
            const QChar first = elapsed ? numberFormat[i + 1].toLower() : QChar();
            elapsed = elapsed && (first == u'h' || first == u'm' || first == u's');
            for (qsizetype k = i + 1; elapsed && k < end; ++k)
                elapsed = numberFormat[k].toLower() == first;
            if (elapsed)
                return true;
            i = close < 0 ? n : close + 1;
            continue;
        }
        const QChar lower = c.toLower();
        if (lower == u'd' || lower == u'm' || lower == u'y' || lower == u'h' || lower == u's')
            return true;
        ++i;
    }
    return false;
}

} // namespace quadrilo::xls
