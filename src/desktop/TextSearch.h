#pragma once

// Finding texts as people type them: case and accents do not count ("forli"
// finds "Forlì").

#include <QString>
#include <QStringList>

#include <vector>

namespace quadrilo {

// The text searches compare: lower case, accents and other marks dropped.
QString foldForSearch(const QString& text);
// The same, added at the end of folded.
void appendFolded(QString& folded, const QString& text);

// A list of names found by the beginnings of their words: "ros ma" finds
// "Mario Rossi" and "Rossella Marini", not "Carosi".
class NameFinder {
public:
    void setNames(QStringList names);
    const QStringList& names() const { return m_names; }
    // The positions of the names in which every typed word begins a word, in
    // the order of the names; all of them when nothing is typed.
    std::vector<int> find(const QString& typed) const;

private:
    QStringList m_names;
    QStringList m_folded;
};

} // namespace quadrilo
