/*
 * Folds text for searching: each character is decomposed, its accent dropped and its case folded.
 * A precomputed table covers the first 0x250 code points, and a slower path handles everything
 * else. NameFinder folds its names once in setNames. find then folds only the typed text and
 * matches each typed word against the start of a word in every folded name.
 */
#include "desktop/TextSearch.h"

#include <algorithm>
#include <array>

namespace quadrilo {

namespace {

// The folded form of the first 0x250 characters (Latin letters with their
// accents), worked out once: most texts are made of these alone.
const std::array<char16_t, 0x250>& latinFolds()
{
    // The table is built once, on first use, through a function-local static. For example, U+00EC
    // (ì) decomposes to "i" plus a combining grave accent; only the "i" is kept and then
    // case-folded.
    static const std::array<char16_t, 0x250> table = [] {
        std::array<char16_t, 0x250> folds{};
        for (char16_t c = 0; c < folds.size(); ++c) {
            const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
            const QChar base = decomposed.isEmpty() ? QChar(c) : decomposed.front();
            folds[c] = base.toCaseFolded().unicode();
        }
        return folds;
    }();
    return table;
}

} // namespace

void appendFolded(QString& folded, const QString& text)
{
    const auto& folds = latinFolds();
    const qsizetype start = folded.size();
    // The buffer is sized on the assumption that each input char gives one output char, so the
    // fast path can write through a raw pointer.
    folded.resize(start + text.size());
    QChar* out = folded.data() + start;
    qsizetype written = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < folds.size()) {
            out[written++] = QChar(folds[c]);
            continue;
        }
        // Beyond Latin: decomposed, the marks dropped (rare: the slow way).
        folded.resize(start + written);
        for (const QChar part : QString(QChar(c)).normalized(QString::NormalizationForm_D))
            if (part.category() != QChar::Mark_NonSpacing)
                folded.append(part.toCaseFolded());
        written = folded.size() - start;
        folded.resize(start + written + (text.size() - i - 1));
        out = folded.data() + start;
    }
    // Drops any slack the slow path left, so the result holds only what was written.
    folded.resize(start + written);
}

QString foldForSearch(const QString& text)
{
    QString folded;
    appendFolded(folded, text);
    return folded;
}

void NameFinder::setNames(QStringList names)
{
    m_names = std::move(names);
    m_folded.clear();
    m_folded.reserve(m_names.size());
    for (const QString& name : m_names)
        m_folded << foldForSearch(name);
}

std::vector<int> NameFinder::find(const QString& typed) const
{
    // Splitting on spaces with empty parts skipped turns "  ros  ma " into two words. With no
    // words, all_of is true for every name, so find returns every position.
    const QStringList words = foldForSearch(typed).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto beginsAWord = [](const QString& name, const QString& word) {
        // Every occurrence is tried, not just the first. In "carosi rossi", "ros" at index 2
        // follows a letter and does not count; the match at index 7 follows a space and does.
        for (qsizetype at = name.indexOf(word); at >= 0; at = name.indexOf(word, at + 1))
            if (at == 0 || !name[at - 1].isLetterOrNumber())
                return true;
        return false;
    };
    std::vector<int> found;
    for (qsizetype i = 0; i < m_folded.size(); ++i)
        if (std::all_of(words.begin(), words.end(), [&](const QString& word) { return beginsAWord(m_folded[i], word); }))
            found.push_back(static_cast<int>(i));
    return found;
}

} // namespace quadrilo
