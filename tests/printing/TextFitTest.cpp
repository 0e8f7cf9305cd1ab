// Columns fitted to the paper and texts broken into lines.

#include "printing/TextFit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace quadrilo::printing;
using quadrilo::testsupport::s;

TEST(TextFit, ALongWordBreaksAfterItsPunctuationElseWhereItMust)
{
    TextWidths widths(printFont(10));
    const QFontMetricsF& metrics = widths.metrics();
    const QString address = s("protocollo.generale@comune-di-prova.it/archivio");
    const double width = metrics.horizontalAdvance(s("protocollo.generale@comu"));
    const QStringList lines = wrapLines(widths, address, width);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], s("protocollo.generale@")) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.join(QString()), address) << "nothing lost";
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();

    const QString token(60, QLatin1Char('x'));
    const QStringList pieces = wrapLines(widths, s("Oggetto: ") + token, metrics.horizontalAdvance(s("xxxxxxxxxxxx")));
    EXPECT_EQ(pieces.first(), s("Oggetto:"));
    EXPECT_EQ(pieces.mid(1).join(QString()), token);
    EXPECT_EQ(wrapLines(widths, s("riga 1\n\nriga 3"), 1000), (QStringList{s("riga 1"), QString(), s("riga 3")}));
}

TEST(TextFit, ColumnsNeverOutgrowThePaperAndTheLongestWordsBreakFirst)
{
    // Natural width, longest word under the header, the header's longest word, the least width.
    // Number, date, a subject with a 100-character word, a note.
    const std::vector<ColumnNeed> needs{{40, {40}, 38, 24}, {60, {60}, 30, 24}, {600, {600}, 50, 24}, {200, {60}, 30, 24}};
    const auto widths = fitColumns(needs, 400);
    EXPECT_NEAR(std::accumulate(widths.begin(), widths.end(), 0.0), 400, 0.01);
    EXPECT_NEAR(widths[0], 40, 0.01) << "short columns get all they ask";
    EXPECT_NEAR(widths[1], 60, 0.01);
    EXPECT_GE(widths[3], 60) << "the note's words whole";
    EXPECT_LT(widths[2], 600) << "the long word breaks";
    EXPECT_GE(widths[2], 50) << "its header whole";

    // Words whole when they fit: the room left to the columns that ask least.
    const std::vector<ColumnNeed> words{{40, {40}, 38, 24}, {300, {100}, 30, 24}, {150, {80}, 30, 24}};
    const auto whole = fitColumns(words, 400);
    EXPECT_NEAR(whole[0], 40, 0.01);
    EXPECT_NEAR(whole[1], 210, 0.01);
    EXPECT_NEAR(whole[2], 150, 0.01);

    // Short of room for every word: the longest break, dates and names stay whole.
    const std::vector<ColumnNeed> register_{{30, {30}, 30, 24}, {55, {55}, 25, 24}, {90, {70}, 30, 24},
                                            {300, {300}, 40, 24}, {200, {95}, 25, 24}, {90, {70}, 40, 24}};
    const auto shared = fitColumns(register_, 330);
    EXPECT_NEAR(shared[0], 30, 0.01);
    EXPECT_GE(shared[1], 55) << "a date";
    EXPECT_GE(shared[2], 70) << "a name";
    EXPECT_GE(shared[5], 70) << "a sector";
    EXPECT_LT(shared[3], 300) << "the address breaks";
    EXPECT_NEAR(std::accumulate(shared.begin(), shared.end(), 0.0), 330, 0.01);

    // Only the longest word of a column breaks: the sender's address, not the names under it.
    const auto senders = fitColumns({{300, {290, 55, 50}, 40, 24}, {90, {70}, 40, 24}}, 180);
    EXPECT_GE(senders[0], 55) << "the names whole";
    EXPECT_GE(senders[1], 70);

    // After the address, a header's word longer than the words under it breaks before a name does.
    const auto names = fitColumns({{80, {60}, 80, 24}, {70, {70}, 40, 24}, {300, {290}, 40, 24}, {120, {110}, 40, 24},
                                   {120, {110}, 40, 24}, {100, {94}, 40, 24}},
                                  500);
    EXPECT_LT(names[0], 80) << "the header breaks";
    EXPECT_GE(names[1], 70);
    EXPECT_GE(names[3], 110);

    // Too narrow for anything whole: every column at least its least width.
    const auto narrow = fitColumns(needs, 100);
    for (double width : narrow)
        EXPECT_GE(width, 24 - 0.01);
    EXPECT_NEAR(std::accumulate(narrow.begin(), narrow.end(), 0.0), 100, 0.01);
    // Room for every line: each its own.
    EXPECT_EQ(fitColumns(needs, 2000), (std::vector<double>{40, {60}, 600, 200}));
}
