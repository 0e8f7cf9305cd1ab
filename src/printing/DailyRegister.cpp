/*
 * Builds the daily protocol register: the Entrata and Uscita records registered on one day, the
 * day's cancellations and changes from the history, a SHA-256 fingerprint of their canonical text,
 * and a landscape A4 PDF of it all. Records come either from workbooks, the current one and an
 * optional closed year, or from the shared database archive; both paths end in finish, which reads
 * the history and fingerprints canonicalText. writeDailyRegister lays the register out with
 * DailyLayout, which turns everything into blocks of measured height, paginates them, then draws
 * pages on request. The fingerprint is also written to a .sha256 file beside the PDF.
 */
#include "printing/DailyRegister.h"

#include "archive/DatabaseArchive.h"
#include "archive/WorkbookArchive.h"

#include "printing/TextFit.h"

#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QPainter>
#include <QSet>

#include <algorithm>

namespace quadrilo::printing {

namespace layout = store::layout;

namespace {

const QString kDayFormat = QStringLiteral("dd/MM/yyyy");

// The day's records of the workbooks given, in order of number; a number
// one of them gave already is not taken again from the next.
std::vector<DailyRecord> recordsOf(std::initializer_list<store::Workbook*> workbooks, layout::RegisterKind kind, QDate day)
{
    // Keeps the sortable number and the sheet row beside each record until the records are sorted.
    struct Found {
        double number;
        int row;
        DailyRecord record;
    };
    std::vector<Found> found;
    QSet<QString> numbers;
    for (store::Workbook* workbook : workbooks) {
        if (!workbook)
            continue;
        auto sheet = workbook->sheet(layout::registerSheetName(kind));
        if (!sheet)
            continue;
        // Whether this workbook's numbers are shown in the yearly form is decided per workbook, so
        // the current and the closed year can differ.
        const bool yearly = layout::compliantRegister(*workbook);
        // Only numbers taken from earlier workbooks are skipped: a copy of the set taken before
        // this sheet lets duplicates within one sheet through.
        const QSet<QString> given = numbers;
        const int last = sheet->lastUsedRow();
        // Row 1 is the header row, so records start at row 2.
        for (int row = 2; row <= last; ++row) {
            if (sheet->isEmpty(row, layout::reg::kNumber))
                continue;
            const store::CellValue date = sheet->value(row, layout::reg::kDate);
            if (!date.isDate() || date.date() != day)
                continue;
            const store::CellValue number = sheet->value(row, layout::reg::kNumber);
            // A number stored as text sorts by its leading digits, so "120/2026" sorts as 120.
            Found entry{number.isNumber() ? number.number() : store::leadingNumber(sheet->text(row, layout::reg::kNumber)), row, {}};
            for (int column = 0; column < layout::reg::kHeaderCount; ++column)
                entry.record.texts[static_cast<size_t>(column)] = sheet->text(row, column + 1);
            entry.record.cancelled = !sheet->isEmpty(row, layout::reg::kCancelled);
            entry.record.shownNumber = archive::numberText(entry.record.texts[0], entry.record.texts[1], yearly);
            // The record is fully built before this test, but a number already given by an earlier
            // workbook drops it.
            if (given.contains(entry.record.texts[0]))
                continue;
            numbers.insert(entry.record.texts[0]);
            found.push_back(std::move(entry));
        }
    }
    // A stable sort keeps records with equal numbers in the order they were read: workbook, then
    // row.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.number < b.number; });
    std::vector<DailyRecord> records;
    for (Found& entry : found)
        records.push_back(std::move(entry.record));
    return records;
}

// A field as the register prints it (printed: the number as shown), a
// cancelled record's number followed by the mark.
QString shownText(const DailyRecord& record, std::size_t column, bool printed = true)
{
    // Only the number column, index 0, is shown differently; all other fields are printed as
    // stored.
    if (column != 0)
        return record.texts[column];
    // printed=false, or a missing shown form, falls back to the stored number text.
    const QString number = printed && !record.shownNumber.isEmpty() ? record.shownNumber : record.texts[0];
    return record.cancelled ? number + QLatin1Char(' ') + archive::kCancelledMark : number;
}

QString escaped(QString text)
{
    // Backslashes are escaped first, so that an escaped tab "\t" cannot be confused with a literal
    // backslash followed by "t"; this keeps one record per line and one field per tab in the
    // canonical text.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

// The heading line of a register: how many, from which number to which.
QString summary(const QString& name, const std::vector<DailyRecord>& records)
{
    // With three records it reads, for example, "Entrata: 3 protocolli, dal n. 5 al n. 9", taken
    // from the first and last of the sorted records; a single record gives "protocollo".
    if (records.empty())
        return QStringLiteral("%1: nessun protocollo").arg(name);
    return QStringLiteral("%1: %2 protocoll%3, dal n. %4 al n. %5")
        .arg(name)
        .arg(records.size())
        .arg(records.size() == 1 ? QStringLiteral("o") : QStringLiteral("i"))
        .arg(records.front().shownNumber, records.back().shownNumber);
}

// A4 across, in points.
constexpr double kPaperWidth = 842;
// 842 by 595 points is A4 in landscape; the other sizes below are in points too.
constexpr double kPaperHeight = 595;
constexpr double kMargin = 34;
constexpr double kTextSize = 8;
constexpr double kPadding = 2;
constexpr double kSlack = 1;   // for the rounding of glyph positions

QFont boldFont(double size)
{
    QFont font = printFont(size);
    font.setBold(true);
    return font;
}

QFont fixedFont(double size)
{
    QFont font = printFont(size);
    // The monospaced families are used for the fingerprints, so the hexadecimal digits line up.
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

// One thing laid out down the pages: a paragraph, a table's title, or one of its rows.
struct Block {
    // Text is a wrapped paragraph, TableTitle heads a table, and Row is one row of cells with the
    // table's column widths.
    enum class Kind { Text, TableTitle, Row };
    Kind kind = Kind::Text;
    double height = 0;
    QFont font;
    QStringList lines;              // Text and TableTitle
    // An index into m_tables; -1 for plain text, so no table header is counted for it.
    int table = -1;                 // TableTitle and Row
    std::vector<QStringList> cells; // Row: the lines of each cell
};

// The per-table data shared by its title and rows: the wrapped header, its height, and the column
// widths every row is drawn with.
struct Table {
    QString title;
    std::vector<QStringList> headerCells;   // the header's lines, cell by cell
    double headerHeight = 0;
    std::vector<double> widths;
};

// Measures and places the whole register once, in its constructor, and then draws any page from
// that. Blocks are added in printing order, each with its final height, and paginate assigns them
// to pages; draw walks one page's blocks and keeps y in step with the heights used during
// pagination.
class DailyLayout {
public:
    DailyLayout(const DailyRegister& daily)
        : m_daily(daily), m_text(printFont(kTextSize)), m_bold(boldFont(kTextSize))
    {
        TextWidths metrics(m_text);
        TextWidths bold(m_bold);
        m_widths = columnWidths(metrics, bold);
        const auto cellLines = [&](TextWidths& with, const QString& text, double width) {
            // The room for text inside a cell is its width less the padding on both sides and the
            // slack, so a word that fits in measuring also fits when drawn.
            return wrapLines(with, text, width - 2 * kPadding - kSlack);
        };
        const auto rowHeight = [&](const std::vector<QStringList>& cells, const TextWidths& with) {
            qsizetype lines = 1;
            for (const QStringList& cell : cells)
                lines = std::max(lines, cell.size());
            // A row is as tall as its cell with the most lines: three lines in one cell and one
            // elsewhere gives three line spacings plus top and bottom padding.
            return lines * with.metrics().lineSpacing() + 2 * kPadding;
        };

        paragraph(summary(QStringLiteral("Entrata"), daily.entrata), m_text);
        paragraph(summary(QStringLiteral("Uscita"), daily.uscita), m_text);
        // Both summaries are still printed when both registers are empty, followed by this bold
        // note.
        if (daily.entrata.empty() && daily.uscita.empty())
            paragraph(QStringLiteral("Nessun protocollo è stato registrato in questo giorno."), m_bold);
        // A table: its title block, then a block for each row of cell texts.
        const auto addTable = [&](const QString& title, const QStringList& headers, std::vector<double> widths,
                                  const std::vector<QStringList>& rows) {
            Table table;
            table.title = title;
            for (int c = 0; c < headers.size(); ++c)
                table.headerCells.push_back(cellLines(bold, headers[c], widths[static_cast<size_t>(c)]));
            table.headerHeight = rowHeight(table.headerCells, bold);
            table.widths = std::move(widths);
            m_tables.push_back(std::move(table));
            // Blocks refer to a table by its index, which is the last one added.
            const int index = static_cast<int>(m_tables.size()) - 1;
            Block heading;
            heading.kind = Block::Kind::TableTitle;
            heading.font = titleFont();
            heading.lines = {title};
            // The title's height includes room below it, matching what draw advances after a
            // title.
            heading.height = titleHeight();
            heading.table = index;
            m_blocks.push_back(heading);
            for (const QStringList& texts : rows) {
                Block row;
                row.kind = Block::Kind::Row;
                row.table = index;
                for (qsizetype c = 0; c < texts.size(); ++c)
                    row.cells.push_back(cellLines(metrics, texts[c], m_tables.back().widths[static_cast<size_t>(c)]));
                row.height = rowHeight(row.cells, metrics);
                m_blocks.push_back(std::move(row));
            }
        };
        // Entrata comes before Uscita; an empty register gets no table, only its summary line.
        for (const auto& [kind, records] : {std::pair{layout::RegisterKind::Entrata, &daily.entrata},
                                            std::pair{layout::RegisterKind::Uscita, &daily.uscita}}) {
            if (records->empty())
                continue;
            std::vector<QStringList> rows;
            for (const DailyRecord& record : *records) {
                QStringList texts;
                for (size_t c = 0; c < record.texts.size(); ++c)
                    texts << shownText(record, c);
                rows.push_back(std::move(texts));
            }
            addTable(QStringLiteral("Registro in %1").arg(kind == layout::RegisterKind::Entrata ? QStringLiteral("Entrata")
                                                                                                : QStringLiteral("Uscita")),
                     layout::registerHeaders(kind), m_widths, rows);
        }
        if (!daily.events.empty()) {
            std::vector<QStringList> rows;
            for (const DailyEvent& event : daily.events)
                rows.push_back(QStringList(event.texts.begin(), event.texts.end()));
            // The event table takes its own column widths, measured from the events rather than
            // from the records.
            addTable(QStringLiteral("Annullamenti e modifiche del giorno"), dailyEventHeaders(), eventWidths(metrics, bold), rows);
        }
        // An empty paragraph yields one blank line of spacing, assuming wrapLines returns one line
        // for empty text.
        paragraph(QString(), m_text);
        paragraph(QStringLiteral("Impronta SHA-256 dei protocolli elencati:"), m_text);
        paragraph(daily.fingerprint, fixedFont(kTextSize + 1));
        paragraph(QStringLiteral("L'impronta è calcolata sul testo dei protocolli elencati, registro per registro e in "
                                 "ordine di numero, come Quadrilo li mostra; gli stessi protocolli danno sempre la stessa impronta."),
                  printFont(kTextSize - 1));
        if (!daily.chainHead.isEmpty()) {
            paragraph(QString(), m_text);
            paragraph(QStringLiteral("Ultima impronta dello storico alla fine del giorno:"), m_text);
            paragraph(daily.chainHead, fixedFont(kTextSize + 1));
            paragraph(QStringLiteral("Ogni voce dello storico porta l'impronta della voce precedente: una copia archiviata di questo "
                                     "registro fissa lo storico fino a questo giorno."),
                      printFont(kTextSize - 1));
        }
        // Pagination runs last, once every block and table exists and has its height.
        paginate();
    }

    int pages() const { return static_cast<int>(m_pages.size()); }

    void draw(QPainter& painter, int page) const
    {
        const QString day = m_daily.day.toString(kDayFormat);
        double y = kMargin;
        painter.setFont(boldFont(kTextSize + 4));
        painter.drawText(QRectF(kMargin, y, bodyWidth(), 20), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Registro giornaliero di protocollo del %1").arg(day));
        painter.setFont(m_bold);
        painter.drawText(QRectF(kMargin, y, bodyWidth(), 20), Qt::AlignRight | Qt::AlignTop, m_daily.owner);
        y += headingHeight();
        int currentTable = -1;
        // Each entry pairs a block index with whether the table's title and header must be
        // repeated before it on this page.
        for (const auto& [index, repeatHeader] : m_pages[static_cast<size_t>(page)]) {
            const Block& block = m_blocks[static_cast<size_t>(index)];
            // A continued table gets its title with " (segue)", and resetting currentTable makes
            // the Row case draw the header again.
            if (repeatHeader) {
                const Table& table = m_tables[static_cast<size_t>(block.table)];
                painter.setFont(titleFont());
                painter.drawText(QRectF(kMargin, y, bodyWidth(), 20), Qt::AlignLeft | Qt::AlignTop, table.title + QStringLiteral(" (segue)"));
                y += titleHeight();
                currentTable = -1;
            }
            switch (block.kind) {
            case Block::Kind::Text:
                y = drawLines(painter, block.font, block.lines, y);
                break;
            case Block::Kind::TableTitle:
                // The title is drawn at y but the advance uses block.height, which includes the
                // room below the title, not just its line.
                drawLines(painter, block.font, block.lines, y);
                y += block.height;
                break;
            case Block::Kind::Row:
                // A header is drawn only before the first row of a table on a page, or after a
                // repeated title.
                if (currentTable != block.table) {
                    const Table& table = m_tables[static_cast<size_t>(block.table)];
                    drawRow(painter, m_bold, table.headerCells, y, table.headerHeight, true, table.widths);
                    y += table.headerHeight;
                    currentTable = block.table;
                }
                drawRow(painter, m_text, block.cells, y, block.height, false, m_tables[static_cast<size_t>(block.table)].widths);
                y += block.height;
                break;
            }
        }
        painter.setFont(printFont(kTextSize));
        // The footer starts 6 points under the bottom margin: 595 − 34 + 6 = 567.
        const QRectF footer(kMargin, kPaperHeight - kMargin + 6, bodyWidth(), 14);
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Registro giornaliero del %1").arg(day));
        // page is 0-based, so the first page prints as "Pagina 1 di N".
        painter.drawText(footer, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Pagina %1 di %2").arg(page + 1).arg(pages()));
    }

private:
    static double bodyWidth() { return kPaperWidth - 2 * kMargin; }
    // A table's title, with room under it.
    static QFont titleFont() { return boldFont(kTextSize + 2); }
    // 1.6 line spacings leave space between a table's title and its header.
    static double titleHeight() { return QFontMetricsF(titleFont()).lineSpacing() * 1.6; }
    // Room for the page heading; paginate starts each page's content below it, at the same height
    // draw uses.
    double headingHeight() const { return QFontMetricsF(boldFont(kTextSize + 4)).lineSpacing() * 1.8; }

    // The columns A to K, from the texts of both registers and both headers:
    // every word whole where the page has room, the room as the texts ask.
    std::vector<double> columnWidths(TextWidths& metrics, TextWidths& bold) const
    {
        // 2 × 2 padding plus 1 slack, 5 points added to every measured width.
        const double margin = 2 * kPadding + kSlack;
        std::vector<ColumnNeed> needs(layout::reg::kHeaderCount);
        for (const auto kind : {layout::RegisterKind::Entrata, layout::RegisterKind::Uscita}) {
            const QStringList headers = layout::registerHeaders(kind);
            for (int c = 0; c < headers.size(); ++c) {
                ColumnNeed& need = needs[static_cast<size_t>(c)];
                // Entrata and Uscita headers share columns, so each column's header need is the
                // wider of the two.
                need.header = std::max(need.header, longestWord(bold, headers[c]) + margin);
                need.natural = std::max(need.natural, need.header);
                // 24 points is the narrowest any register column may be squeezed to.
                need.floor = 24;
            }
        }
        for (const auto* records : {&m_daily.entrata, &m_daily.uscita})
            for (const DailyRecord& record : *records)
                for (size_t c = 0; c < record.texts.size(); ++c) {
                    ColumnNeed& need = needs[c];
                    need.natural = std::max(need.natural, longestLine(metrics, shownText(record, c)) + margin);
                    // Both shown texts are measured, so a cancelled record's number includes its
                    // mark.
                    need.addWord(longestWord(metrics, shownText(record, c)) + margin);
                }
        return fitColumns(needs, bodyWidth());
    }

    // The columns of the day's events, as columnWidths does for the records.
    std::vector<double> eventWidths(TextWidths& metrics, TextWidths& bold) const
    {
        const double margin = 2 * kPadding + kSlack;
        std::vector<ColumnNeed> needs(DailyEvent::kColumnCount);
        const QStringList headers = dailyEventHeaders();
        for (int c = 0; c < headers.size(); ++c) {
            ColumnNeed& need = needs[static_cast<size_t>(c)];
            // The event table has a single set of headers, so no maximum is taken here.
            need.header = longestWord(bold, headers[c]) + margin;
            need.natural = need.header;
            need.floor = 24;
        }
        for (const DailyEvent& event : m_daily.events)
            for (size_t c = 0; c < event.texts.size(); ++c) {
                ColumnNeed& need = needs[c];
                need.natural = std::max(need.natural, longestLine(metrics, event.texts[c]) + margin);
                need.addWord(longestWord(metrics, event.texts[c]) + margin);
            }
        return fitColumns(needs, bodyWidth());
    }

    void paragraph(const QString& text, const QFont& font)
    {
        Block block;
        block.font = font;
        TextWidths widths(font);
        // Paragraphs wrap to the full body width, 842 − 2 × 34 = 774 points.
        block.lines = wrapLines(widths, text, bodyWidth());
        block.height = block.lines.size() * QFontMetricsF(font).lineSpacing();
        m_blocks.push_back(std::move(block));
    }

    // Blocks down the pages; a table cut by a page goes on under its title
    // and header again.
    void paginate()
    {
        // Each page's content starts below the heading and must end above the bottom margin at 561
        // points.
        const double top = kMargin + headingHeight();
        const double bottom = kPaperHeight - kMargin;
        const double titleHeight = DailyLayout::titleHeight();
        m_pages.emplace_back();
        double y = top;
        int headedTable = -1;   // the table whose header stands on this page
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            const Block& block = m_blocks[i];
            // Text blocks have table -1 and add no header height.
            const double header = block.table >= 0 ? m_tables[static_cast<size_t>(block.table)].headerHeight : 0;
            double advance = block.height;
            // The first row of a table on a page also pays for that table's header.
            if (block.kind == Block::Kind::Row && headedTable != block.table)
                advance += header;
            // A table's title stays with its header and first row.
            double needed = advance;
            // A title asks for room for itself, its header and the next block, so it is never left
            // alone at the foot of a page.
            if (block.kind == Block::Kind::TableTitle && i + 1 < m_blocks.size())
                needed += header + m_blocks[i + 1].height;
            bool repeat = false;
            // y > top keeps a block taller than a page on the empty page rather than opening blank
            // pages forever.
            if (y + needed > bottom && y > top) {
                m_pages.emplace_back();
                y = top;
                headedTable = -1;
                // Only a row starting a new page repeats the title and header; a title or
                // paragraph starts the page as it is.
                repeat = block.kind == Block::Kind::Row;
                if (repeat)
                    advance = titleHeight + header + block.height;
            }
            m_pages.back().emplace_back(static_cast<int>(i), repeat);
            // A row marks its table as headed on this page; a title clears the mark so the next
            // row pays for the header; text leaves it unchanged.
            headedTable = block.kind == Block::Kind::Row ? block.table : (block.kind == Block::Kind::TableTitle ? -1 : headedTable);
            y += advance;
        }
    }

    double drawLines(QPainter& painter, const QFont& font, const QStringList& lines, double y) const
    {
        painter.setFont(font);
        const double spacing = QFontMetricsF(font).lineSpacing();
        for (const QString& line : lines) {
            painter.drawText(QRectF(kMargin, y, bodyWidth(), spacing), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
            y += spacing;
        }
        return y;
    }

    void drawRow(QPainter& painter, const QFont& font, const std::vector<QStringList>& cells, double y, double height,
                 bool header, const std::vector<double>& widths) const
    {
        painter.setFont(font);
        const double spacing = QFontMetricsF(font).lineSpacing();
        double x = kMargin;
        // A grey half-point grid, drawn around each cell after its text.
        QPen grid(QColor(120, 120, 120));
        grid.setWidthF(0.5);
        for (size_t c = 0; c < cells.size(); ++c) {
            const QRectF cell(x, y, widths[c], height);
            if (header)
                painter.fillRect(cell, QColor(225, 225, 225));
            // Each cell's lines start one padding below the top of the row, one line spacing
            // apart.
            double line = y + kPadding;
            for (const QString& text : cells[c]) {
                painter.drawText(QRectF(x + kPadding, line, widths[c] - 2 * kPadding, spacing),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
                line += spacing;
            }
            // The pen is restored after the grid so the text of the next cell is drawn with the
            // painter's own pen.
            painter.save();
            painter.setPen(grid);
            painter.drawRect(cell);
            painter.restore();
            x += widths[c];
        }
    }

    const DailyRegister& m_daily;
    QFont m_text;
    QFont m_bold;
    std::vector<double> m_widths;
    std::vector<Table> m_tables;
    std::vector<Block> m_blocks;
    // Each page: the blocks on it, and whether a table's title and header come again before one.
    std::vector<std::vector<std::pair<int, bool>>> m_pages;
};

// The day's cancellations and changes, and the history's last fingerprint
// at its end; then the fingerprint of the whole.
bool finish(DailyRegister& daily, const archive::Archive& history)
{
    const QDate day = daily.day;
    const bool whole = history.forEachHistoryEntry([&](const archive::HistoryEntry& entry) {
        // The first ten characters of when are read as a dd/MM/yyyy date; an unreadable date skips
        // the entry.
        const QDate when = QDate::fromString(entry.when.left(10), kDayFormat);
        // Entries dated after the day are ignored, so the chain head is the last entry visited up
        // to the end of the day.
        if (!when.isValid() || when > day)
            return;
        // Taken before the event filter, so insertions and entries of earlier days also move the
        // chain head.
        daily.chainHead = entry.fingerprint;
        // Only the day's own cancellations and changes are listed; insertions are already in the
        // record tables.
        if (when != day || entry.event == archive::Event::Insertion || entry.event == archive::Event::HistoryStart)
            return;
        DailyEvent event;
        // mid(11) is the rest of when after the date and one separator character; an entry without
        // a register gets an empty register name.
        event.texts = {entry.when.mid(11), entry.kind ? archive::registerName(*entry.kind) : QString(), entry.number,
                       archive::eventName(entry.event), entry.user, entry.reason, entry.changes};
        daily.events.push_back(std::move(event));
    });
    // The fingerprint is computed after the events are collected, so they are part of the hashed
    // text.
    daily.fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(canonicalText(daily).toUtf8(), QCryptographicHash::Sha256).toHex());
    return whole;
}

// The day's records of a register of the shared archive, in order of number.
std::optional<std::vector<DailyRecord>> recordsOf(const archive::DatabaseArchive& shared, layout::RegisterKind kind, QDate day, bool yearly)
{
    archive::ProtocolQuery query;
    query.kind = kind;
    query.from = day;
    query.to = day;
    const auto count = shared.countProtocols(query);
    // All of the day's protocols are fetched by asking for as many as the count; a failed count or
    // fetch gives nothing.
    const auto protocols = count ? shared.lastProtocols(query, static_cast<int>(*count)) : std::nullopt;
    if (!protocols)
        return std::nullopt;
    std::vector<std::pair<double, DailyRecord>> found;
    for (const archive::Protocol& protocol : *protocols) {
        DailyRecord record;
        // The protocol's fields are copied in order into the record's fixed set of texts.
        std::copy(protocol.fields.begin(), protocol.fields.end(), record.texts.begin());
        record.cancelled = protocol.cancellation.has_value();
        record.shownNumber = archive::numberText(protocol.fields, yearly);
        // Sorting uses the leading number of the protocol number, as the workbook path does.
        found.emplace_back(store::leadingNumber(protocol.number()), std::move(record));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DailyRecord> records;
    for (auto& entry : found)
        records.push_back(std::move(entry.second));
    return records;
}

} // namespace

DailyRegister collectDailyRegister(store::Workbook& workbook, QDate day, store::Workbook* closedYear)
{
    DailyRegister daily;
    daily.day = day;
    if (const auto varie = workbook.sheet(layout::kVarie))
        daily.owner = varie->text(layout::kOwnerName.row, layout::kOwnerName.column);
    // The current workbook is read first, so its numbers win over the closed year's on duplicates.
    daily.entrata = recordsOf({&workbook, closedYear}, layout::RegisterKind::Entrata, day);
    daily.uscita = recordsOf({&workbook, closedYear}, layout::RegisterKind::Uscita, day);
    finish(daily, archive::WorkbookArchive(workbook));
    return daily;
}

std::optional<DailyRegister> collectDailyRegister(const archive::DatabaseArchive& shared, QDate day, QString& error)
{
    DailyRegister daily;
    daily.day = day;
    daily.owner = shared.setting(QStringLiteral("ragione_sociale"));
    const bool yearly = shared.compliantRegister();
    auto entrata = recordsOf(shared, layout::RegisterKind::Entrata, day, yearly);
    // Uscita is only read when Entrata succeeded; either failure ends in the archive's last error.
    auto uscita = entrata ? recordsOf(shared, layout::RegisterKind::Uscita, day, yearly) : std::nullopt;
    if (uscita) {
        daily.entrata = std::move(*entrata);
        daily.uscita = std::move(*uscita);
        // The register is returned only when the history was read completely; otherwise the error
        // is reported.
        if (finish(daily, shared))
            return daily;
    }
    error = shared.lastError();
    return std::nullopt;
}

QString canonicalText(const DailyRegister& daily)
{
    // The day in ISO form heads the text, so the same records on another day give another
    // fingerprint.
    QString text = QStringLiteral("Registro giornaliero\t") + daily.day.toString(Qt::ISODate) + QLatin1Char('\n');
    for (const auto& [name, records] : {std::pair{QStringLiteral("Entrata"), &daily.entrata}, std::pair{QStringLiteral("Uscita"), &daily.uscita}}) {
        text += name + QLatin1Char('\n');
        for (const DailyRecord& record : *records) {
            QStringList fields;
            // The fingerprint stays that of the stored fields, however the number shows.
            for (std::size_t c = 0; c < record.texts.size(); ++c)
                fields << escaped(shownText(record, c, false));
            // Fields are joined by tabs and records end with a newline, which escaping keeps
            // unambiguous.
            text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
    }
    if (!daily.events.empty()) {
        // The events section appears only when there are events, so a day without them hashes the
        // same as its records alone.
        text += QStringLiteral("Annullamenti e modifiche\n");
        for (const DailyEvent& event : daily.events) {
            QStringList fields;
            for (const QString& field : event.texts)
                fields << escaped(field);
            text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
    }
    return text;
}

QStringList dailyEventHeaders()
{
    return {QStringLiteral("Ora"),    QStringLiteral("Registro"), QStringLiteral("N.Prot."), QStringLiteral("Operazione"),
            QStringLiteral("Utente"), QStringLiteral("Motivo"),   QStringLiteral("Modifiche")};
}

QString dailyRegisterFileName(QDate day)
{
    // Named by the ISO date, for example "Registro-giornaliero-2026-12-13.pdf".
    return QStringLiteral("Registro-giornaliero-") + day.toString(Qt::ISODate) + QStringLiteral(".pdf");
}

QString writeDailyRegister(const DailyRegister& daily, const QString& path)
{
    // The whole layout, pagination included, is done before the file is opened.
    const DailyLayout pages(daily);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failure leaves
    // any earlier file as it was.
    QSaveFile file(path);   // whole or not at all
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("il file %1 non si può scrivere").arg(path);
    {
        // The inner scope ends the painter and the writer, which finishes the PDF, before the file
        // is committed.
        QPdfWriter pdf(&file);
        // The PDF is written as PDF/A-1b.
        pdf.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        pdf.setTitle(QStringLiteral("Registro giornaliero di protocollo del %1").arg(daily.day.toString(kDayFormat)));
        pdf.setCreator(QStringLiteral("Quadrilo"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&pdf);
        // Drawn in points over the whole sheet of paper.
        painter.setWindow(0, 0, static_cast<int>(kPaperWidth), static_cast<int>(kPaperHeight));
        // The window of 842 × 595 points is mapped onto the device's full size, so all layout
        // numbers stay in points.
        painter.setViewport(0, 0, pdf.width(), pdf.height());
        for (int page = 0; page < pages.pages(); ++page) {
            if (page > 0)
                pdf.newPage();
            pages.draw(painter, page);
        }
    }
    // A failed commit discards the temporary file and reports the path.
    if (!file.commit())
        return QStringLiteral("il file %1 non si può scrivere").arg(path);
    QSaveFile sum(path + QStringLiteral(".sha256"));
    // The .sha256 file holds the hexadecimal fingerprint and a newline, written only after the PDF
    // was committed.
    if (!sum.open(QIODevice::WriteOnly) || sum.write(daily.fingerprint.toLatin1() + '\n') < 0 || !sum.commit())
        return QStringLiteral("il file %1 non si può scrivere").arg(path + QStringLiteral(".sha256"));
    // An empty string means both files were written.
    return {};
}

} // namespace quadrilo::printing
