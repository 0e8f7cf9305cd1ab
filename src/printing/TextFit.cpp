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

std::vector<double> fitColumns(const std::vector<ColumnNeed>& needs, double across)
{
    const size_t columns = needs.size();
    std::vector<double> natural(columns);
    std::vector<double> least(columns);
    for (size_t c = 0; c < columns; ++c) {
        natural[c] = std::max(needs[c].natural, needs[c].floor);
        least[c] = std::min(natural[c], std::max(needs[c].word, needs[c].floor));
    }
    if (total(natural) <= across + 0.01)
        return natural;

    // One level for all: the widths that level gives grow with it; the
    // highest that fits across is taken.
    const auto level = [&](const auto& widthAt) {
        double low = 0;
        double high = *std::max_element(natural.begin(), natural.end());
        const auto widths = [&](double t) {
            std::vector<double> result(columns);
            for (size_t c = 0; c < columns; ++c)
                result[c] = widthAt(c, t);
            return result;
        };
        for (int i = 0; i < 50; ++i) {
            const double middle = (low + high) / 2;
            (total(widths(middle)) > across ? high : low) = middle;
        }
        return widths(low);
    };
    // Every word whole, if the words fit; else the columns with the longest
    // words, one after the other, go down to their headers' words until the
    // rest fit: a long address breaks, a date or a name stays whole.
    std::vector<double> lowest = least;
    std::vector<size_t> longestFirst(columns);
    std::iota(longestFirst.begin(), longestFirst.end(), size_t{0});
    std::sort(longestFirst.begin(), longestFirst.end(), [&](size_t a, size_t b) { return least[a] > least[b]; });
    for (size_t c : longestFirst) {
        if (total(lowest) <= across)
            break;
        lowest[c] = std::min(lowest[c], needs[c].floor);
    }
    // The room left goes first to the columns that ask least.
    return level([&](size_t c, double t) { return std::max(lowest[c], std::min(natural[c], t)); });
}

} // namespace quadrilo::printing
