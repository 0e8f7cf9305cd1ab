/*
 * Fills the register list: a Qt item model over records read from the Entrata and Uscita sheets of
 * the open workbook and of closed years, searched in memory, with free functions that load or
 * refresh it and fit the view's column widths. Each RegisterRecord keeps only its kind, sheet row,
 * source, date, number and cancelled flag; the texts are read from the source sheet when asked
 * for, through m_sources, where index 0 is the open workbook and 1 onward are the closed years.
 * m_shown holds, in list order, the indexes of m_records that answer the search. Search runs over
 * m_folded, one UTF-8 buffer of each record's folded texts, built when a search first needs it and
 * kept in step with m_records.
 */
#include "register/RegisterList.h"

#include "archive/Records.h"
#include "desktop/PanelContext.h"
#include "register/Protocols.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>
#include <malloc.h>
#include <string_view>

namespace quadrilo::protocol {

namespace layout = store::layout;

namespace {

QString registerName(RegisterKind kind)
{
    return kind == RegisterKind::Entrata ? QStringLiteral("Entrata") : QStringLiteral("Uscita");
}

std::vector<RegisterKind> kindsShown(RegisterKind kind, bool bothRegisters)
{
    // With both registers Entrata is read before Uscita from each source.
    if (bothRegisters)
        return {RegisterKind::Entrata, RegisterKind::Uscita};
    return {kind};
}

// The closed years first, oldest first, then the open workbook.
std::vector<RegisterRecord> readRecords(store::Workbook& workbook, RegisterKind kind, bool bothRegisters,
                                        const std::vector<store::Workbook*>& closedYears)
{
    std::vector<RegisterRecord> records;
    // index becomes each record's source; it matches the order of m_sources in setRecords, the
    // open workbook at 0 and closed year i at i + 1.
    const auto readFrom = [&](store::Workbook& source, int index) {
        for (RegisterKind shown : kindsShown(kind, bothRegisters))
            if (auto sheet = source.sheet(layout::registerSheetName(shown))) {
                std::vector<RegisterRecord> more = readRegisterRows(*sheet, shown);
                for (RegisterRecord& each : more)
                    each.source = index;
                // The first batch is moved in whole; later ones are moved onto the end.
                if (records.empty())
                    records = std::move(more);
                else
                    records.insert(records.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
    };
    for (std::size_t i = 0; i < closedYears.size(); ++i)
        readFrom(*closedYears[i], static_cast<int>(i + 1));
    readFrom(workbook, 0);
    return records;
}

} // namespace

int RegisterListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int RegisterListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant RegisterListModel::data(const QModelIndex& index, int role) const
{
    // Rows and columns outside the model give no data.
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= rowCount())
        return {};
    const RegisterRecord& shown = record(index.row());
    return registerCellData(role, shown.cancelled, index.column() == 0, [&] {
        // Column kColumnCount exists only with both registers and names the register; the others
        // read the sheet.
        return index.column() == kColumnCount ? registerName(shown.kind) : textOf(shown, index.column());
    });
}

QVariant RegisterListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return registerHeaderData(m_headers, section, orientation, role);
}

QVariant registerCellData(int role, bool cancelled, bool numberColumn, const std::function<QString()>& text)
{
    // A cancelled record is struck through and greyed in every column.
    if (cancelled && role == Qt::FontRole) {
        QFont font;
        font.setStrikeOut(true);
        return font;
    }
    if (cancelled && role == Qt::ForegroundRole)
        return QColor(Qt::darkGray);
    // The text is asked for only in the three text roles, so other roles never read the sheet.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    const QString shown = text();
    // The number column of a cancelled record carries the cancelled mark in display, tooltip and
    // accessible text alike.
    if (cancelled && numberColumn)
        return shown + QLatin1Char(' ') + archive::kCancelledMark;
    // The whole text, lines and all, when the column is too narrow for it.
    if (role == Qt::ToolTipRole && shown.isEmpty())
        return {};
    return shown;
}

QVariant registerHeaderData(const QStringList& headers, int section, Qt::Orientation orientation, int role)
{
    // Only horizontal headers with a section inside the list have data.
    if (orientation != Qt::Horizontal || section < 0 || section >= headers.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return headers[section];
    return {};
}

void RegisterListModel::clear()
{
    beginResetModel();
    // Assigning an empty vector, unlike clear(), also gives the storage back.
    m_records = {};   // their room too
    m_sources.clear();
    m_folded.clear();
    m_shown = {};
    m_headers.clear();
    endResetModel();
}

void RegisterListModel::setHeaders(const QStringList& headers, bool bothRegisters)
{
    beginResetModel();
    // Headers beyond kColumnCount are dropped, so with "Registro" added the list has at most
    // kColumnCount + 1 columns.
    m_headers = headers.mid(0, kColumnCount);
    m_bothRegisters = bothRegisters;
    if (bothRegisters)
        m_headers << QStringLiteral("Registro");
    endResetModel();
}

void RegisterListModel::setRecords(std::vector<RegisterRecord> records, store::Workbook& workbook, std::vector<store::Workbook*> closedYears)
{
    beginResetModel();
    // The open workbook goes first so that source 0 reads from it, as readRecords numbers them.
    m_sources = {&workbook};
    m_sources.insert(m_sources.end(), closedYears.begin(), closedYears.end());
    m_yearlyNumbers = yearlyNumbering(workbook);
    m_records.swap(records);
    // After the swap the parameter holds the old records; emptying it frees them before
    // malloc_trim runs.
    records = {};
    ::malloc_trim(0);   // the many small strings of the list before go back to the system
    // The folds are cleared first because foldTexts skips rebuilding when the counts match, and
    // new records can have the old count.
    m_folded.clear();
    m_shown.clear();
    // Folded now, so that no keystroke of a search waits for it.
    foldTexts();
    // The current search is applied again, so a reload keeps the list filtered as it was.
    const std::vector<QByteArray> words = searchWords(m_search);
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_search.isEmpty() || answers(i, m_search, words))
            m_shown.push_back(static_cast<int>(i));
    endResetModel();
}

bool RegisterListModel::appendRecord(RegisterRecord record)
{
    // After the register's last record, Entrata's before Uscita's.
    size_t position = 0;
    // Row 1 holds the headers, so the first record of a kind must be row 2.
    int lastRow = 1;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const RegisterRecord& each = m_records[i];
        if (each.source != 0)
            continue;
        if (each.kind == record.kind)
            lastRow = each.sheetRow;
        // Uscita records go after every Entrata record of the open workbook as well, matching the
        // order readRecords produces.
        if (each.kind == record.kind || (record.kind == RegisterKind::Uscita && each.kind == RegisterKind::Entrata))
            position = i + 1;
    }
    // Only the row just after the last listed one of its kind is taken: with Entrata rows 2 to 40
    // listed, row 41 is appended and row 43 gives false. Folds not yet complete give false too,
    // since inserting would misplace the offsets.
    if (record.sheetRow != lastRow + 1 || m_folded.size() != m_records.size())
        return false;
    beginResetModel();
    // The fold is inserted at the same position as the record so both stay indexed alike.
    m_folded.insert(position, foldedTextOf(record));
    m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
    m_shown.clear();
    const std::vector<QByteArray> words = searchWords(m_search);
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_search.isEmpty() || answers(i, m_search, words))
            m_shown.push_back(static_cast<int>(i));
    endResetModel();
    return true;
}

void RegisterListModel::removeRecord(RegisterKind kind, int sheetRow)
{
    const auto gone = std::find_if(m_records.begin(), m_records.end(),
                                   [&](const RegisterRecord& r) { return r.source == 0 && r.kind == kind && r.sheetRow == sheetRow; });
    if (gone == m_records.end())
        return;
    const auto index = static_cast<std::size_t>(gone - m_records.begin());
    beginResetModel();
    // Folds in step lose just this record's text; otherwise they are dropped and foldTexts
    // rebuilds them later.
    if (m_folded.size() == m_records.size())
        m_folded.erase(index);
    else
        m_folded.clear();
    m_records.erase(gone);
    // Later rows of the same kind move up one, as the sheet's rows do when one is deleted.
    for (RegisterRecord& each : m_records)
        if (each.source == 0 && each.kind == kind && each.sheetRow > sheetRow)
            --each.sheetRow;
    // The removed index leaves m_shown and higher ones drop by one: shown {3, 5, 7} with 5 removed
    // becomes {3, 6}.
    std::erase(m_shown, static_cast<int>(index));
    for (int& shown : m_shown)
        if (shown > static_cast<int>(index))
            --shown;
    endResetModel();
}

void RegisterListModel::setSearch(const RegisterSearch& search)
{
    // An unchanged search does nothing, not even a model reset.
    if (search == m_search)
        return;
    if (!search.isEmpty())
        foldTexts();
    // Typing on narrows the last answer: only its rows need looking at.
    const bool narrowing = !m_search.isEmpty() && search.narrows(m_search);
    // Each search word is converted to UTF-8 once for the whole pass.
    const std::vector<QByteArray> words = searchWords(search);
    std::vector<int> shown;
    if (narrowing) {
        for (int index : m_shown)
            if (answers(static_cast<size_t>(index), search, words))
                shown.push_back(index);
    } else {
        shown.reserve(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i)
            if (search.isEmpty() || answers(i, search, words))
                shown.push_back(static_cast<int>(i));
    }
    // The answer is worked out before the reset so that the view is reset only around the swap.
    beginResetModel();
    m_search = search;
    m_shown = std::move(shown);
    endResetModel();
}

std::optional<int> RegisterListModel::listRowOf(RegisterKind kind, int sheetRow) const
{
    // Only open-workbook records match; nullopt also when the record is hidden by the search.
    for (size_t row = 0; row < m_shown.size(); ++row) {
        const RegisterRecord& candidate = m_records[static_cast<size_t>(m_shown[row])];
        if (candidate.source == 0 && candidate.kind == kind && candidate.sheetRow == sheetRow)
            return static_cast<int>(row);
    }
    return std::nullopt;
}

std::optional<int> RegisterListModel::newestListRow(RegisterKind kind, QDate today) const
{
    std::optional<int> newest;
    QDate newestDate;
    bool newestOfKind = false;
    for (size_t at = 0; at < m_shown.size(); ++at) {
        const RegisterRecord& candidate = record(static_cast<int>(at));
        const bool ofKind = candidate.kind == kind;
        // A date that is missing or after today counts as no date.
        const QDate date = candidate.date.isValid() && candidate.date <= today ? candidate.date : QDate();
        // A record of the kind beats one of another kind; among equals the later date wins, and
        // with ">=" a tie goes to the lower list row. For example, rows dated 3, 5 and 5 May give
        // the third row.
        if (!newest || (ofKind && !newestOfKind) || (ofKind == newestOfKind && date >= newestDate)) {
            newest = static_cast<int>(at);
            newestDate = date;
            newestOfKind = ofKind;
        }
    }
    return newest;
}

void RegisterListModel::FoldedTexts::clear()
{
    // Assigning empty values gives back the storage as well.
    m_text = {};
    m_ends = {};
}

RegisterListModel::RowTexts RegisterListModel::rowTexts(int listRow) const
{
    RowTexts texts;
    // Raw sheet texts, without the yearly number form that the list displays.
    for (int column = 0; column < kColumnCount; ++column)
        texts[static_cast<size_t>(column)] = textOf(record(listRow), column, false);
    return texts;
}

QString RegisterListModel::textOf(const RegisterRecord& record, int column, bool shown) const
{
    const auto source = static_cast<std::size_t>(record.source);
    const auto sheet = source < m_sources.size() ? m_sources[source]->sheet(layout::registerSheetName(record.kind)) : std::nullopt;
    if (!sheet)
        return {};
    // Model columns count from 0, sheet columns from 1; a source outside m_sources gives empty
    // text.
    const QString text = sheet->text(record.sheetRow, column + 1);
    // With yearly numbering the shown number is formed from column A's text and the record's date,
    // as in "0000120/2027".
    if (shown && column + 1 == layout::reg::kNumber && m_yearlyNumbers)
        return archive::numberText(text, sheet->text(record.sheetRow, layout::reg::kDate), true);
    return text;
}

QString RegisterListModel::foldedTextOf(const RegisterRecord& record) const
{
    const auto source = static_cast<std::size_t>(record.source);
    const auto sheet = source < m_sources.size() ? m_sources[source]->sheet(layout::registerSheetName(record.kind)) : std::nullopt;
    if (!sheet)
        return {};
    QString folded;
    for (int column = 1; column <= kColumnCount; ++column) {
        appendFolded(folded, textOf(record, column - 1));
        folded += QLatin1Char('\n');   // a word never runs from one column into the next
    }
    // A cancelled record can be found by the cancelled mark, the name of who cancelled it and the
    // reason.
    if (record.cancelled)
        appendFolded(folded, archive::kCancelledMark + QLatin1Char('\n') + sheet->text(record.sheetRow, layout::reg::kCancelledBy)
                                 + QLatin1Char('\n') + sheet->text(record.sheetRow, layout::reg::kCancelledReason));
    return folded;
}

void RegisterListModel::FoldedTexts::insert(std::size_t at, const QString& folded)
{
    const QByteArray bytes = folded.toUtf8();
    // m_ends[i] is where record i ends, so record i starts at m_ends[i - 1], or 0 for the first.
    const std::size_t start = at == 0 ? 0 : m_ends[at - 1];
    m_text.insert(start, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The new end starts at start and is raised by the length with all later ones: ends {10, 25}
    // with 5 bytes inserted at 1 become {10, 15, 30}.
    m_ends.insert(m_ends.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint32_t>(start));
    for (std::size_t i = at; i < m_ends.size(); ++i)
        m_ends[i] += static_cast<std::uint32_t>(bytes.size());
}

void RegisterListModel::FoldedTexts::erase(std::size_t at)
{
    const std::size_t start = at == 0 ? 0 : m_ends[at - 1];
    // The inverse of insert: ends {10, 15, 30} with record 1 erased lose 5 bytes and become {10,
    // 25}.
    const std::size_t length = m_ends[at] - start;
    m_text.erase(start, length);
    m_ends.erase(m_ends.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = at; i < m_ends.size(); ++i)
        m_ends[i] -= static_cast<std::uint32_t>(length);
}

bool RegisterListModel::FoldedTexts::containsAll(std::size_t record, const std::vector<QByteArray>& words) const
{
    const std::size_t start = record == 0 ? 0 : m_ends[record - 1];
    const std::string_view text(m_text.data() + start, m_ends[record] - start);
    // Every word must appear somewhere in the record's text; an empty list of words matches any
    // record.
    return std::all_of(words.begin(), words.end(), [&](const QByteArray& word) {
        return text.find(std::string_view(word.constData(), static_cast<std::size_t>(word.size()))) != std::string_view::npos;
    });
}

void RegisterListModel::foldTexts()
{
    // Equal counts are taken as folds already built; otherwise every record is folded again.
    if (m_folded.size() == m_records.size())
        return;
    m_folded.clear();
    for (const RegisterRecord& each : m_records)
        m_folded.insert(m_folded.size(), foldedTextOf(each));
}

std::vector<QByteArray> RegisterListModel::searchWords(const RegisterSearch& search)
{
    std::vector<QByteArray> words;
    for (const QString& word : search.words)
        words.push_back(word.toUtf8());
    return words;
}

bool RegisterListModel::answers(size_t index, const RegisterSearch& search, const std::vector<QByteArray>& words) const
{
    const RegisterRecord& candidate = m_records[index];
    // A date range excludes records without a valid date.
    if ((search.from || search.to) && !candidate.date.isValid())
        return false;
    if ((search.from && candidate.date < *search.from) || (search.to && candidate.date > *search.to))
        return false;
    // The number range applies when lowestNumber is set; a record with no number is left out.
    if (search.lowestNumber
        && (!candidate.number || *candidate.number < *search.lowestNumber || *candidate.number > *search.highestNumber))
        return false;
    if (search.year && (!candidate.date.isValid() || candidate.date.year() != *search.year))
        return false;
    // The text test, which scans the fold, runs last, after the checks on stored values.
    if (search.hideCancelled && candidate.cancelled)
        return false;
    return m_folded.containsAll(index, words);
}

RegisterRecord readRegisterRow(const store::Sheet& sheet, int row, RegisterKind kind)
{
    RegisterRecord record;
    record.kind = kind;
    record.sheetRow = row;
    // The date is kept only from a date cell; text in column B leaves it invalid.
    if (const store::CellValue date = sheet.value(row, layout::reg::kDate); date.isDate())
        record.date = date.date();
    const store::CellValue number = sheet.value(row, layout::reg::kNumber);
    if (number.isNumber())
        record.number = number.number();
    else if (number.isText())
        record.number = store::leadingNumber(number.text());
    // Any content in the cancelled column marks the record cancelled.
    record.cancelled = !sheet.isEmpty(row, layout::reg::kCancelled);
    return record;
}

std::vector<RegisterRecord> readRegisterRows(const store::Sheet& sheet, RegisterKind kind)
{
    std::vector<RegisterRecord> records;
    const int last = sheet.lastUsedRow();
    // The reserve is an upper bound, the used rows below the header.
    records.reserve(static_cast<size_t>(std::max(0, last - 1)));
    // Reading stops at the first empty number cell: with last used row 50 and column A empty at
    // 31, rows 2 to 30 are read.
    for (int row = 2; row <= last && !sheet.isEmpty(row, layout::reg::kNumber); ++row)
        records.push_back(readRegisterRow(sheet, row, kind));
    return records;
}

std::vector<int> fitRegisterColumns(QTreeView& view)
{
    std::vector<int> widths;
    int total = 0;
    for (int column = 0; column < view.header()->count(); ++column) {
        // Both registers listed: a twelfth column says which, as wide as the number's.
        const int twips = kRegisterColumnTwips[static_cast<size_t>(column < RegisterListModel::kColumnCount ? column : 0)];
        widths.push_back(twipsToPixels(twips, view));
        total += widths.back();
    }
    // A number shows whole with its year and a cancelled record's mark.
    const auto* model = qobject_cast<const RegisterListModel*>(view.model());
    if (!widths.empty() && model && (model->anyCancelled() || model->yearlyNumbers())) {
        const QString widest = (model->yearlyNumbers() ? QStringLiteral("0000000/0000") : QStringLiteral("99999"))
            + (model->anyCancelled() ? QLatin1Char(' ') + archive::kCancelledMark : QString());
        // The width of the widest number text, with 12 pixels over for margins.
        const int marked = view.fontMetrics().horizontalAdvance(widest) + 12;
        total += std::max(0, marked - widths[0]);
        widths[0] = std::max(widths[0], marked);
    }
    const int available = view.viewport()->width();
    if (available > total) {
        int given = 0;
        // Spare room is shared in proportion and the last column takes what rounding leaves: 100
        // and 200 in 450 pixels give 150 and 300. A narrower viewport keeps the widths as they
        // are.
        for (size_t column = 0; column + 1 < widths.size(); ++column) {
            widths[column] = widths[column] * available / total;
            given += widths[column];
        }
        widths.back() = available - given;
    }
    for (size_t column = 0; column < widths.size(); ++column)
        view.header()->resizeSection(static_cast<int>(column), widths[column]);
    return widths;
}

std::vector<int> registerColumnWidths(const QTreeView& view)
{
    std::vector<int> widths;
    for (int column = 0; column < view.header()->count(); ++column)
        widths.push_back(view.header()->sectionSize(column));
    return widths;
}

void loadRegisterList(QTreeView& view, RegisterListModel& model, store::Workbook& workbook, RegisterKind kind, bool bothRegisters,
                      const std::vector<store::Workbook*>& closedYears)
{
    // Emptied first, so a missing sheet leaves an empty list and not the old one.
    model.clear();
    auto sheet = workbook.sheet(layout::registerSheetName(kind));
    if (!sheet)
        return;
    QStringList headers;
    // The headers are row 1 of the register in use, also when both registers are listed.
    for (int column = 1; column <= RegisterListModel::kColumnCount; ++column)
        headers << sheet->text(1, column);
    // Both registers: their senders and addressees share the column.
    if (bothRegisters)
        headers[layout::reg::kCorrespondent - 1] = QStringLiteral("Mittente/Destinatario");
    model.setHeaders(headers, bothRegisters);
    sheet->activate();
    model.setRecords(readRecords(workbook, kind, bothRegisters, closedYears), workbook, closedYears);
    // Fitted after the records are set, so anyCancelled and yearlyNumbers reflect them.
    fitRegisterColumns(view);
    view.header()->setSectionResizeMode(QHeaderView::Interactive);
}

void refreshRegisterList(RegisterListModel& model, store::Workbook& workbook, RegisterKind kind, bool bothRegisters,
                         const std::vector<store::Workbook*>& closedYears)
{
    // Headers and widths stay as they are; setRecords keeps the search in force.
    if (auto sheet = workbook.sheet(layout::registerSheetName(kind)))
        sheet->activate();
    model.setRecords(readRecords(workbook, kind, bothRegisters, closedYears), workbook, closedYears);
}

} // namespace quadrilo::protocol
