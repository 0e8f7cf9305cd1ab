#include "printing/SheetPrint.h"

#include "printing/TextFit.h"
#include "store/CellValue.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quadrilo::printing {

namespace {

constexpr double kPointsPerInch = 72;
constexpr int kHeaderFontPoints = 10;
constexpr int kCellFontPoints = 10;
constexpr double kCellPadding = 2;
// Room for the rounding of glyph positions at the printer's resolution.
constexpr double kMeasureSlack = 1.5;
// What a text's width leaves of its cell's.
constexpr double kTextMargin = 2 * kCellPadding + kMeasureSlack;
// The narrowest a column is made, whatever breaks in it: three digits.
constexpr double kLeastColumn = 24;

// A column's width in points as the workbook gives it: characters of the
// default font's digit, as a spreadsheet converts them (7 pixels a digit plus
// 5 of padding, at 96 dpi).
double columnPoints(const store::Sheet& sheet, int column)
{
    const double characters = sheet.columnWidth(column);
    if (characters <= 0)
        return 0;
    return (std::trunc(characters * 7 + 0.5) + 5) * 0.75;
}

// A text drawn on lines of its own: it has line feeds, or is too wide for its cell.
bool wraps(TextWidths& widths, const QString& text, double width)
{
    return text.contains(QLatin1Char('\n')) || widths(text) + kTextMargin > width;
}

// The height of the band of a header or a footer.
double sectionHeight() { return QFontMetricsF(printFont(kHeaderFontPoints)).lineSpacing() + 2; }

// The pages across: a run of columns, and the rows' heights for their texts.
struct ColumnPage {
    std::pair<int, int> columns;
    std::vector<double> heights;                  // per row of the range
    std::vector<std::pair<int, int>> rowPages;    // the runs of rows down the pages
};

struct Layout {
    store::RangeRef range;
    std::vector<double> widths;   // per column of range, fitted to their texts
    std::vector<double> baseHeights;   // per row of range, as the sheet gives them
    QSizeF paper;                 // points
    QRectF body;                  // points: the paper less the margins
    double scale = 1;
    // Leading rows and columns of range repeated on every page.
    int titleRows = 0;
    int titleColumns = 0;
    std::vector<ColumnPage> columnPages;   // across
    mutable TextWidths measure{printFont(kCellFontPoints)};
};

// How many of the first count lines, from first (0-based), a title span covers.
int titleCount(const std::optional<xls::Span>& span, int first, int count)
{
    if (!span || span->first > first || span->last < first)
        return 0;
    return std::min(span->last - first + 1, count);
}

// Cuts sizes (in sheet points) from index start on into runs that fit
// length at scale, after the titles (the sizes before start).
std::vector<std::pair<int, int>> cut(const std::vector<double>& sizes, int start, double length, double scale)
{
    for (int i = 0; i < start; ++i)
        length -= sizes[static_cast<size_t>(i)] * scale;
    std::vector<std::pair<int, int>> runs;
    int first = start;
    double used = 0;
    for (int i = start; i < static_cast<int>(sizes.size()); ++i) {
        const double size = sizes[static_cast<size_t>(i)] * scale;
        if (used > 0 && used + size > length + 0.01) {
            runs.emplace_back(first, i - 1);
            first = i;
            used = 0;
        }
        used += size;
    }
    if (static_cast<int>(sizes.size()) > start)
        runs.emplace_back(first, static_cast<int>(sizes.size()) - 1);
    else if (start > 0)
        runs.emplace_back(start, start - 1);  // titles alone
    return runs;
}

QString cellText(const store::Sheet& sheet, const Layout& layout, size_t r, size_t c)
{
    return sheet.text(layout.range.first.row + static_cast<int>(r), layout.range.first.column + static_cast<int>(c));
}

// The columns' widths for the page: each as wide as its longest line (at
// most half the printable width) when the columns so fit across the page at
// the zoom; otherwise each at least as wide as its longest word and no
// narrower than the words of its first row (the headers); the longest words
// break inside when not all fit; the room left is shared so that the columns
// that ask least (a date) get all they ask. scale 0: no page to fit.
void fitWidths(const store::Sheet& sheet, Layout& layout, double scale)
{
    TextWidths& measure = layout.measure;
    const size_t columns = layout.widths.size();
    if (columns == 1) {
        // A column printed alone (a label) keeps the width it was given.
        const double across = scale > 0 ? layout.body.width() / scale : layout.widths[0];
        layout.widths[0] = std::min(layout.widths[0], across);
        return;
    }
    const double widest = std::max(72.0, layout.body.width() / 2);
    std::vector<ColumnNeed> needs(columns);
    std::vector<bool> holdsText(columns, false);
    std::vector<bool> holdsData(columns, false);   // below the first row, the headers
    for (size_t r = 0; r < layout.baseHeights.size(); ++r)
        for (size_t c = 0; c < columns; ++c) {
            if (layout.widths[c] <= 0)
                continue;
            const QString text = cellText(sheet, layout, r, c);
            if (text.isEmpty())
                continue;
            ColumnNeed& need = needs[c];
            holdsText[c] = true;
            holdsData[c] = holdsData[c] || r > 0;
            const double line = longestLine(measure, text) + kTextMargin;
            need.natural = std::max(need.natural, std::min(widest, line));
            const double word = text.contains(QLatin1Char(' ')) ? longestWord(measure, text) + kTextMargin : line;
            if (r == 0)
                need.header = word;
            else
                need.addWord(word);
        }
    for (size_t c = 0; c < columns; ++c) {
        needs[c].floor = std::min(layout.widths[c], kLeastColumn);
        if (!holdsText[c])
            needs[c].natural = layout.widths[c];   // an empty column keeps the workbook's width
    }
    double natural = 0;
    for (const ColumnNeed& need : needs)
        natural += need.natural;
    const double across = scale > 0 ? layout.body.width() / scale : natural;
    // Short of room, a column with nothing under its header gives the room its
    // header's line would take to the texts: the header wraps between its words.
    if (natural > across)
        for (size_t c = 0; c < columns; ++c)
            if (holdsText[c] && !holdsData[c])
                needs[c].natural = needs[c].header;
    layout.widths = fitColumns(needs, across);
}

// The rows' heights, grown for the texts of the columns given that wrap.
std::vector<double> rowHeights(const store::Sheet& sheet, const Layout& layout, const std::vector<int>& columns)
{
    TextWidths& measure = layout.measure;
    const double lineSpacing = measure.metrics().lineSpacing();
    std::vector<double> heights = layout.baseHeights;
    for (size_t r = 0; r < heights.size(); ++r) {
        if (heights[r] <= 0)
            continue;
        for (int c : columns) {
            const double width = layout.widths[static_cast<size_t>(c)];
            const QString text = cellText(sheet, layout, r, static_cast<size_t>(c));
            if (width > 0 && !text.isEmpty() && wraps(measure, text, width))
                heights[r] = std::max(heights[r], wrapLines(measure, text, width - kTextMargin).size() * lineSpacing + 2 * kCellPadding);
        }
    }
    return heights;
}

std::vector<int> columnRun(int titles, std::pair<int, int> columns)
{
    std::vector<int> indexes;
    for (int c = 0; c < titles; ++c)
        indexes.push_back(c);
    for (int c = columns.first; c <= columns.second; ++c)
        indexes.push_back(c);
    return indexes;
}

Layout makeLayout(const store::Sheet& sheet)
{
    const xls::PageSetup& setup = sheet.pageSetup();
    Layout layout;
    layout.range = printRange(sheet);
    for (int column = layout.range.first.column; column <= layout.range.last.column; ++column)
        layout.widths.push_back(columnPoints(sheet, column));
    for (int row = layout.range.first.row; row <= layout.range.last.row; ++row)
        layout.baseHeights.push_back(sheet.rowHeight(row));

    layout.paper = pageLayout(setup).fullRect(QPageLayout::Point).size();
    // The cells keep clear of the header and the footer, whatever the margins say.
    double top = setup.topMargin * kPointsPerInch;
    double bottom = layout.paper.height() - setup.bottomMargin * kPointsPerInch;
    if (!setup.header.isEmpty())
        top = std::max(top, setup.headerMargin * kPointsPerInch + sectionHeight());
    if (!setup.footer.isEmpty())
        bottom = std::min(bottom, layout.paper.height() - setup.footerMargin * kPointsPerInch - sectionHeight());
    layout.body = QRectF(setup.leftMargin * kPointsPerInch, top,
                         layout.paper.width() - (setup.leftMargin + setup.rightMargin) * kPointsPerInch, std::max(bottom - top, 36.0));
    // A zoom keeps its scale, and the texts fit the pages it gives; a fit to
    // the page takes its scale from the fitted columns.
    layout.titleRows = titleCount(setup.titleRows, layout.range.first.row - 1, static_cast<int>(layout.baseHeights.size()));
    layout.titleColumns = titleCount(setup.titleColumns, layout.range.first.column - 1, static_cast<int>(layout.widths.size()));
    fitWidths(sheet, layout, setup.fitToPage ? 0 : std::clamp(setup.scale / 100.0, 0.1, 4.0));
    if (setup.fitToPage) {
        // Fit to so many pages wide and tall (0: as many as needed); never enlarged.
        const double totalWidth = std::accumulate(layout.widths.begin(), layout.widths.end(), 0.0);
        const std::vector<double> heights = rowHeights(sheet, layout, columnRun(static_cast<int>(layout.widths.size()), {0, -1}));
        const double totalHeight = std::accumulate(heights.begin(), heights.end(), 0.0);
        double scale = 1;
        if (setup.fitWidth > 0 && totalWidth > 0)
            scale = std::min(scale, layout.body.width() * setup.fitWidth / totalWidth);
        if (setup.fitHeight > 0 && totalHeight > 0)
            scale = std::min(scale, layout.body.height() * setup.fitHeight / totalHeight);
        layout.scale = std::max(scale, 0.1);
    } else {
        layout.scale = std::clamp(setup.scale / 100.0, 0.1, 4.0);
    }
    // Each run of columns across has rows only as tall as its own texts need.
    for (const auto& columns : cut(layout.widths, layout.titleColumns, layout.body.width(), layout.scale)) {
        ColumnPage page;
        page.columns = columns;
        page.heights = rowHeights(sheet, layout, columnRun(layout.titleColumns, columns));
        page.rowPages = cut(page.heights, layout.titleRows, layout.body.height(), layout.scale);
        layout.columnPages.push_back(std::move(page));
    }
    return layout;
}

int pageCount(const Layout& layout)
{
    int pages = 0;
    for (const ColumnPage& page : layout.columnPages)
        pages += static_cast<int>(page.rowPages.size());
    return pages;
}

// The left, centre and right sections of a header or footer in the band at
// distance from the top (or, for a footer, from the bottom) of the paper.
void drawSections(QPainter& painter, const Layout& layout, const xls::PageSetup& setup, const Sections& sections, bool footer)
{
    if (sections.left.isEmpty() && sections.centre.isEmpty() && sections.right.isEmpty())
        return;
    painter.setFont(printFont(kHeaderFontPoints));
    const double height = sectionHeight();
    const double top = footer ? layout.paper.height() - setup.footerMargin * kPointsPerInch - height
                              : setup.headerMargin * kPointsPerInch;
    const QRectF band(setup.leftMargin * kPointsPerInch, top,
                      layout.paper.width() - (setup.leftMargin + setup.rightMargin) * kPointsPerInch, height);
    const Qt::Alignment vertical = footer ? Qt::AlignBottom : Qt::AlignTop;
    painter.drawText(band, Qt::AlignLeft | vertical, sections.left);
    painter.drawText(QRectF(0, top, layout.paper.width(), height), Qt::AlignHCenter | vertical, sections.centre);
    painter.drawText(band, Qt::AlignRight | vertical, sections.right);
}

void drawPage(QPainter& painter, const store::Sheet& sheet, const Layout& layout, const ColumnPage& across,
              std::pair<int, int> rows, const PageFacts& facts)
{
    const xls::PageSetup& setup = sheet.pageSetup();
    drawSections(painter, layout, setup, headerSections(setup.header, facts), false);
    drawSections(painter, layout, setup, headerSections(setup.footer, facts), true);

    painter.save();
    painter.translate(layout.body.topLeft());
    painter.scale(layout.scale, layout.scale);
    painter.setFont(printFont(kCellFontPoints));
    TextWidths& measure = layout.measure;
    const QFontMetricsF& metrics = measure.metrics();
    QPen grid(QColor(160, 160, 160));
    grid.setWidthF(0.5 / layout.scale);
    // The titles first, then the page's own rows and columns.
    std::vector<int> rowIndexes;
    for (int r = 0; r < layout.titleRows; ++r)
        rowIndexes.push_back(r);
    for (int r = rows.first; r <= rows.second; ++r)
        rowIndexes.push_back(r);
    double y = 0;
    for (int r : rowIndexes) {
        const double height = across.heights[static_cast<size_t>(r)];
        double x = 0;
        for (int c : columnRun(layout.titleColumns, across.columns)) {
            const double width = layout.widths[static_cast<size_t>(c)];
            if (width <= 0 || height <= 0)
                continue;
            const QRectF cell(x, y, width, height);
            const int row = layout.range.first.row + r;
            const int column = layout.range.first.column + c;
            const QString text = sheet.text(row, column);
            if (!text.isEmpty()) {
                if (wraps(measure, text, width)) {
                    // Lines of their own, or longer than the column: line by line in the grown row.
                    double baseline = y + kCellPadding + metrics.ascent();
                    for (const QString& line : wrapLines(measure, text, width - kTextMargin)) {
                        painter.drawText(QPointF(x + kCellPadding, baseline), line);
                        baseline += metrics.lineSpacing();
                    }
                } else {
                    const store::CellValue value = sheet.value(row, column);
                    const Qt::Alignment align = (value.isNumber() || value.isDate() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
                    painter.drawText(cell.adjusted(kCellPadding, 0, -kCellPadding, 0), align | Qt::TextSingleLine, text);
                }
            }
            if (setup.printGridlines) {
                painter.setPen(grid);
                painter.drawRect(cell);
                painter.setPen(QPen());
            }
            x += width;
        }
        y += height;
    }
    painter.restore();
}

} // namespace

QStringList cellTextLines(const QString& text, double cellWidth, int maxLines)
{
    TextWidths measure(printFont(kCellFontPoints));
    const double width = cellWidth - kTextMargin;
    QStringList lines = wrapLines(measure, text, width);
    if (maxLines > 0 && lines.size() > maxLines) {
        const QString rest = lines.mid(maxLines - 1).join(QLatin1Char(' '));
        lines.resize(maxLines);
        lines.back() = measure.metrics().elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

double cellTextHeight(int lines) { return lines * QFontMetricsF(printFont(kCellFontPoints)).lineSpacing() + 2 * kCellPadding; }

double columnCharactersFor(double points) { return (points / 0.75 - 5) / 7; }

store::RangeRef printRange(const store::Sheet& sheet)
{
    const auto& area = sheet.pageSetup().printArea;
    if (!area.empty()) {
        const xls::CellRange& first = area.front();
        return store::RangeRef::cells(first.firstRow + 1, first.firstColumn + 1, first.lastRow + 1, first.lastColumn + 1);
    }
    return store::RangeRef::cells(1, 1, std::max(1, sheet.lastUsedRow()), std::max(1, sheet.lastUsedColumn()));
}

QPageLayout pageLayout(const xls::PageSetup& setup)
{
    // Paper codes as the file stores them: 9 A4, 1 Letter, 8 A3, 11 A5, 5 Legal.
    QPageSize::PageSizeId size = QPageSize::A4;
    switch (setup.paperSize) {
    case 1: size = QPageSize::Letter; break;
    case 5: size = QPageSize::Legal; break;
    case 8: size = QPageSize::A3; break;
    case 11: size = QPageSize::A5; break;
    default: break;
    }
    return QPageLayout(QPageSize(size),
                       setup.orientation == xls::Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

Sections headerSections(const QString& text, const PageFacts& facts)
{
    Sections sections;
    QString* current = &sections.centre;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('&') || i + 1 >= size) {
            current->append(c);
            continue;
        }
        const QChar code = text[++i];
        switch (code.toUpper().unicode()) {
        case 'L': current = &sections.left; break;
        case 'C': current = &sections.centre; break;
        case 'R': current = &sections.right; break;
        case 'P': current->append(QString::number(facts.page)); break;
        case 'N': current->append(QString::number(facts.pages)); break;
        case 'D': current->append(facts.printedAt.toString(QStringLiteral("dd/MM/yyyy"))); break;
        case 'T': current->append(facts.printedAt.toString(QStringLiteral("HH:mm"))); break;
        case 'F': current->append(facts.fileName); break;
        case 'A': current->append(facts.sheetName); break;
        case '&': current->append(QLatin1Char('&')); break;
        case '"':   // &"font,style"
            while (i + 1 < size && text[i + 1] != QLatin1Char('"'))
                ++i;
            ++i;
            break;
        case 'K':   // &Krrggbb: a colour
            i = std::min(i + 6, size - 1);
            break;
        default:
            // &B &I &U &E &S &X &Y &G and font sizes (&10): formatting only.
            while (code.isDigit() && i + 1 < size && text[i + 1].isDigit())
                ++i;
            break;
        }
    }
    return sections;
}

PageFacts pageFacts(const QDateTime& now, const QString& workbookPath)
{
    PageFacts facts;
    facts.printedAt = now;
    facts.fileName = QFileInfo(workbookPath).fileName();
    return facts;
}

PrintPlan planPrint(const store::Sheet& sheet)
{
    const Layout layout = makeLayout(sheet);
    return PrintPlan{layout.scale, pageCount(layout), static_cast<int>(layout.columnPages.front().rowPages.size())};
}

PrintPlan printSheet(QPagedPaintDevice& device, const store::Sheet& sheet, std::optional<int> onlyPage,
                     const PageProgress& progress, const PageFacts& facts, const PageOverlay& overlay)
{
    const Layout layout = makeLayout(sheet);
    device.setPageLayout(pageLayout(sheet.pageSetup()));
    QPainter painter(&device);
    // Draw in points over the whole sheet of paper.
    painter.setWindow(0, 0, static_cast<int>(layout.paper.width()), static_cast<int>(layout.paper.height()));
    painter.setViewport(0, 0, device.width(), device.height());
    const int pages = pageCount(layout);
    const int total = onlyPage ? 1 : pages;
    PageFacts page = facts;
    page.pages = pages;
    page.sheetName = sheet.name();
    if (!page.printedAt.isValid())
        page.printedAt = QDateTime::currentDateTime();
    PrintPlan plan{layout.scale, 0, static_cast<int>(layout.columnPages.front().rowPages.size()), false};
    page.page = 0;
    for (const ColumnPage& across : layout.columnPages)
        for (const auto& rows : across.rowPages) {
            ++page.page;
            if (plan.cancelled || (onlyPage && *onlyPage != page.page))
                continue;
            if (plan.pages > 0)
                device.newPage();
            drawPage(painter, sheet, layout, across, rows, page);
            if (overlay) {
                double width = 0;
                for (int c : columnRun(layout.titleColumns, across.columns))
                    width += layout.widths[static_cast<size_t>(c)];
                double height = 0;
                for (int r = 0; r < layout.titleRows; ++r)
                    height += across.heights[static_cast<size_t>(r)];
                for (int r = rows.first; r <= rows.second; ++r)
                    height += across.heights[static_cast<size_t>(r)];
                overlay(painter, QRectF(layout.body.topLeft(), QSizeF(width * layout.scale, height * layout.scale)));
            }
            ++plan.pages;
            if (progress && !progress(plan.pages, total))
                plan.cancelled = true;
        }
    painter.end();
    return plan;
}

} // namespace quadrilo::printing
