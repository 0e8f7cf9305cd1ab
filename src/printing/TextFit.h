#pragma once

// Texts in the columns of a printed table: how wide each column is made and
// where its texts break into lines, so that every text shows whole and the
// table is never wider than the paper.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace quadrilo::printing {

// The printouts' font: Arial's metric twin first. Unhinted, so that what is
// measured is what is drawn at any resolution. size is in the drawing's units.
QFont printFont(double size);

// The widths of texts in one font, each text measured once: a register
// repeats its senders, its subjects and their words thousands of times.
class TextWidths {
public:
    explicit TextWidths(const QFont& font) : m_metrics(font) {}
    double operator()(const QString& text);
    const QFontMetricsF& metrics() const { return m_metrics; }

private:
    static constexpr qsizetype kKnownAtMost = 4096;
    QFontMetricsF m_metrics;
    QHash<QString, double> m_known;   // widths measured, a few thousand at most
};

// The lines a text is drawn in at width: its own lines, each broken between
// words; a word longer than the width is broken inside, after the last / . @ -
// or _ that fits, else after the last character that fits.
QStringList wrapLines(TextWidths& widths, const QString& text, double width);

// What a column's texts ask for, padding included.
struct ColumnNeed {
    double natural = 0;         // the longest line, the header's included
    std::vector<double> words;  // the longest word of each text under the header: the longest few, longest first
    double header = 0;          // the longest word of the header
    double floor = 0;           // the least width, whatever must break

    double word() const { return words.empty() ? 0 : words.front(); }
    // Keeps width among the longest words.
    void addWord(double width);
};

// Widths for columns that share across: each its natural width when all fit;
// otherwise each at least its longest word, the room left going first to the
// columns that ask least. When even the words do not fit, words break where
// it costs least: first a header's word (printed once) longer than the words
// under it, then the longest of all the texts' words (a long address) one
// after the other, each column keeping the shorter words and its header whole
// while it can, until the others fit; so that a date or a name stays whole.
std::vector<double> fitColumns(const std::vector<ColumnNeed>& needs, double across);

// The longest of a text's words.
double longestWord(TextWidths& widths, const QString& text);
// The longest of a text's lines.
double longestLine(TextWidths& widths, const QString& text);

} // namespace quadrilo::printing
