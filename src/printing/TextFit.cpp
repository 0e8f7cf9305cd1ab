#include "printing/TextFit.h"

#include <algorithm>
#include <numeric>

namespace quadrilo::printing {

namespace {

bool isBreakAfter(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('@') || c == QLatin1Char('-')
        || c == QLatin1Char('_');
}

// How many leading characters of word make the first piece of a word too
// long for width: at least one, so that every piece moves on.
qsizetype pieceLength(const QFontMetricsF& metrics, const QString& word, double width)
{
    qsizetype low = 1;   // fits, or must be taken anyway
    qsizetype high = word.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(word.left(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    for (qsizetype length = low; length > 1; --length)
        if (isBreakAfter(word[length - 1]) && length < word.size())
            return length;
    return low;
}

double total(const std::vector<double>& widths) { return std::accumulate(widths.begin(), widths.end(), 0.0); }

} // namespace

QFont printFont(double size)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double TextWidths::operator()(const QString& text)
{
    const auto known = m_known.constFind(text);
    if (known != m_known.cend())
        return *known;
    const double width = m_metrics.horizontalAdvance(text);
    // Names and words come back; a long register's other texts would only
    // fill the memory.
    if (m_known.size() >= kKnownAtMost)
        m_known.clear();
    m_known.insert(text, width);
    return width;
}

QStringList wrapLines(TextWidths& widths, const QString& text, double width)
{
    QStringList lines;
    const double space = widths(QStringLiteral(" "));
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (widths(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        // Each word measured once; a line is its words and the blanks between.
        QString line;
        double used = 0;
        for (QString word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            double advance = widths(word);
            if (!line.isEmpty() && used + space + advance <= width) {
                line += QLatin1Char(' ') + word;
                used += space + advance;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            while (advance > width) {
                const qsizetype length = pieceLength(widths.metrics(), word, width);
                lines << word.left(length);
                word = word.mid(length);
                advance = widths(word);
            }
            line = word;
            used = advance;
        }
        lines << line;
    }
    return lines;
}

double longestWord(TextWidths& widths, const QString& text)
{
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, widths(word));
    return widest;
}

double longestLine(TextWidths& widths, const QString& text)
{
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, widths(line));
    return widest;
}

void ColumnNeed::addWord(double width)
{
    constexpr size_t kKept = 8;
    if (words.size() == kKept && width <= words.back())
        return;
    const auto at = std::find_if(words.begin(), words.end(), [&](double kept) { return width >= kept; });
    if (at != words.end() && std::abs(*at - width) < 0.5)
        return;   // as wide as one kept
    words.insert(at, width);
    if (words.size() > kKept)
        words.pop_back();
}

std::vector<double> fitColumns(const std::vector<ColumnNeed>& needs, double across)
{
    const size_t columns = needs.size();
    std::vector<double> natural(columns);
    std::vector<double> least(columns);
    for (size_t c = 0; c < columns; ++c) {
        natural[c] = std::max(needs[c].natural, needs[c].floor);
        least[c] = std::min(natural[c], std::max({needs[c].word(), needs[c].header, needs[c].floor}));
    }
    if (total(natural) <= across + 0.01)
        return natural;

    std::vector<double> lowest = least;
    const auto fits = [&] { return total(lowest) <= across; };
    // The longest word of all breaks, its column keeping the next; then the
    // next longest, and so on, each column's header whole: while the words are
    // longer than longerThan.
    const auto breakLongestWords = [&](double longerThan) {
        while (!fits()) {
            size_t widest = columns;
            for (size_t c = 0; c < columns; ++c)
                if (lowest[c] > std::max(needs[c].header, needs[c].floor) + 0.01 && lowest[c] > longerThan
                    && (widest == columns || lowest[c] > lowest[widest]))
                    widest = c;
            if (widest == columns)
                return;
            double narrower = std::max(needs[widest].header, needs[widest].floor);
            for (double word : needs[widest].words)
                if (word < lowest[widest] - 0.01) {
                    narrower = std::max(word, narrower);
                    break;
                }
            lowest[widest] = narrower;
        }
    };
    // Words that would take a quarter of the table (an address, a file name) first.
    breakLongestWords(across / 4);
    // Then a header's word longer than the words under it: it is printed once.
    std::vector<size_t> order(columns);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return lowest[a] - needs[a].word() > lowest[b] - needs[b].word();
    });
    for (size_t c : order)
        if (!fits() && lowest[c] > needs[c].word())
            lowest[c] = std::max(needs[c].word(), needs[c].floor);
    // Then the other words.
    breakLongestWords(0);
    // The headers too, the longest first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lowest[a] > lowest[b]; });
    for (size_t c : order)
        if (!fits())
            lowest[c] = needs[c].floor;

    // One level for all: the widths it gives grow with it; the highest that
    // fits across is taken. The room left goes first to the columns that ask least.
    const auto widths = [&](double t) {
        std::vector<double> result(columns);
        for (size_t c = 0; c < columns; ++c)
            result[c] = std::max(lowest[c], std::min(natural[c], t));
        return result;
    };
    double low = 0;
    double high = *std::max_element(natural.begin(), natural.end());
    for (int i = 0; i < 50; ++i) {
        const double middle = (low + high) / 2;
        (total(widths(middle)) > across ? high : low) = middle;
    }
    return widths(low);
}

} // namespace quadrilo::printing
