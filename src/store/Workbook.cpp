/*
 * Owns a workbook's data in a State that Sheet handles point into, along with caches beside it: a
 * date flag per style, row changes for saving, scroll areas, text-count baselines and fitted
 * blocks. Sheets may still be read later. data(), takeData(), addSheet() and other entry points
 * call finishReading() first; it completes that read into the data and passes the result to the
 * stored callback. The mutable data() and takeData() drop the caches, because the caller can
 * change styles and rows behind them.
 */
#include "store/Workbook.h"

#include "store/Sheet.h"

#include <algorithm>

namespace quadrilo::store {

// Memoised per style index: -1 means unknown, and 0 or 1 is stored once the number format has been
// checked. The cache grows as the style list grows, and an index past the end is treated as style
// 0.
bool Workbook::State::isDateStyle(std::uint16_t index)
{
    if (index >= data.styles.size())
        index = 0;
    if (dateStyles.size() < data.styles.size())
        dateStyles.resize(data.styles.size(), -1);
    std::int8_t& known = dateStyles[index];
    if (known < 0)
        known = xls::isDateFormat(data.styles[index].numberFormat) ? 1 : 0;
    return known == 1;
}

const xls::Style& Workbook::State::style(std::uint16_t index) const
{
    // An index past the end falls back to the first style, which the constructor adds when the
    // data has none.
    return index < data.styles.size() ? data.styles[index] : data.styles.front();
}

void Workbook::State::finishReading()
{
    if (!later)
        return;
    // The pending reader and the callback are both moved out before use. So the callback runs at
    // most once, and a call back into the workbook during finish() or the callback finds nothing
    // left to finish.
    const std::unique_ptr<xls::SheetsReadLater> reading = std::move(later);
    SheetsRead read = reading->finish(data);
    if (const auto told = std::move(whenRead))
        told(std::move(read));
}

Workbook::Workbook() : Workbook(xls::Workbook{}) {}

Workbook::Workbook(xls::Workbook data) : m_state(std::make_unique<State>())
{
    m_state->data = std::move(data);
    // Keeping at least one style makes index 0, and style()'s fallback, exist. Scroll areas get
    // one empty entry per sheet.
    if (m_state->data.styles.empty())
        m_state->data.styles.emplace_back();
    m_state->scrollAreas.resize(m_state->data.sheets.size());
}

Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&& other) noexcept = default;
Workbook& Workbook::operator=(Workbook&& other) noexcept = default;

const xls::Workbook& Workbook::data() const
{
    m_state->finishReading();
    return m_state->data;
}

xls::Workbook& Workbook::data()
{
    m_state->finishReading();
    // The caller may change styles and rows in place: forget what we know of them.
    m_state->dateStyles.clear();
    m_state->rowChanges.clear();
    m_state->fittedBlocks.clear();
    return m_state->data;
}

xls::Workbook Workbook::takeData()
{
    m_state->finishReading();
    // The data is moved out, leaving an empty workbook, and every cache is cleared so none of them
    // describes sheets that are gone.
    xls::Workbook taken = std::move(m_state->data);
    m_state->data = xls::Workbook{};
    m_state->rowChanges.clear();
    m_state->scrollAreas.clear();
    m_state->dateStyles.clear();
    m_state->fittedBlocks.clear();
    return taken;
}

int Workbook::sheetCount() const
{
    return static_cast<int>(m_state->data.sheets.size());
}

QStringList Workbook::sheetNames() const
{
    QStringList names;
    for (const xls::Sheet& sheet : m_state->data.sheets)
        names << sheet.name;
    return names;
}

std::optional<Sheet> Workbook::sheet(const QString& name)
{
    const auto& sheets = m_state->data.sheets;
    // Names match case-insensitively, and the first match in tab order wins.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return Sheet(m_state.get(), static_cast<int>(i));
    }
    return std::nullopt;
}

std::optional<Sheet> Workbook::sheetAt(int index)
{
    if (index < 0 || index >= sheetCount())
        return std::nullopt;
    return Sheet(m_state.get(), index);
}

std::vector<Sheet> Workbook::sheets()
{
    std::vector<Sheet> result;
    result.reserve(m_state->data.sheets.size());
    for (int i = 0; i < sheetCount(); ++i)
        result.push_back(Sheet(m_state.get(), i));
    return result;
}

std::optional<Sheet> Workbook::addSheet(const QString& name)
{
    if (checkSheetName(name) != SheetNameError::None)
        return std::nullopt;
    // Any pending read finishes before the sheet list changes. The new sheet takes the last index,
    // and row changes are emptied rather than kept at the old sheet count.
    m_state->finishReading();
    xls::Sheet sheet;
    sheet.name = name;
    m_state->data.sheets.push_back(std::move(sheet));
    m_state->scrollAreas.resize(m_state->data.sheets.size());
    m_state->rowChanges.clear();
    m_state->modified = true;
    return Sheet(m_state.get(), sheetCount() - 1);
}

SheetNameError Workbook::checkSheetName(const QString& name, int ignoreIndex) const
{
    return checkName(*m_state, name, ignoreIndex);
}

SheetNameError Workbook::checkName(const State& state, const QString& name, int ignoreIndex)
{
    if (name.isEmpty())
        return SheetNameError::Empty;
    if (name.size() > xls::kMaxSheetNameLength)
        return SheetNameError::TooLong;
    for (const QChar c : name) {
        if (c == u':' || c == u'\\' || c == u'*' || c == u'?' || c == u'/' || c == u'[' || c == u']')
            return SheetNameError::InvalidCharacter;
    }
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return SheetNameError::Apostrophe;
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        return SheetNameError::Reserved;
    const auto& sheets = state.data.sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (static_cast<int>(i) != ignoreIndex && sheets[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return SheetNameError::Duplicate;
    }
    return SheetNameError::None;
}

xls::DateSystem Workbook::dateSystem() const
{
    return m_state->data.dateSystem;
}

xls::DroppedContent Workbook::droppedContent() const
{
    m_state->finishReading();
    return m_state->data.dropped;
}

bool Workbook::isModified() const
{
    return m_state->modified;
}

void Workbook::setModified(bool modified)
{
    m_state->modified = modified;
}

std::span<const xls::RowChanges> Workbook::rowChanges() const
{
    return m_state->rowChanges;
}

void Workbook::clearRowChanges()
{
    // One empty entry per sheet, so entries line up with sheet indexes.
    m_state->rowChanges.assign(m_state->data.sheets.size(), xls::RowChanges{});
}

void Workbook::dropUnusedTexts()
{
    m_state->finishReading();
    std::vector<xls::Sheet>& sheets = m_state->data.sheets;
    // Per-sheet text count right after the last compaction. It is seeded from the current counts
    // on first use, or when the number of sheets has changed.
    std::vector<std::size_t>& after = m_state->textsAfterDrop;
    if (after.size() != sheets.size()) {
        after.resize(sheets.size());
        for (std::size_t i = 0; i < sheets.size(); ++i)
            after[i] = sheets[i].texts.size();
    }
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].texts.size() > after[i] + std::max<std::size_t>(4096, after[i] / 4)) {
            sheets[i].compactTexts();
            after[i] = sheets[i].texts.size();
        }
}

void Workbook::readLater(std::unique_ptr<xls::SheetsReadLater> later, std::function<void(SheetsRead)> whenRead)
{
    // An earlier pending read finishes first, with its own callback, so at most one read is
    // pending.
    m_state->finishReading();
    m_state->later = std::move(later);
    m_state->whenRead = std::move(whenRead);
}

void Workbook::finishReading() const
{
    m_state->finishReading();
}

} // namespace quadrilo::store
