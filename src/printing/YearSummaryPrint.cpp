/*
 * Writes one year's summary of both registers as an A4 PDF: three lines of totals, a chart by
 * month, bars by correspondence type and by sector, and the cancelled numbers. SummaryPages keeps
 * the vertical position m_y that all its drawing methods share; each asks room() for the height it
 * is about to use, and room() opens a new page, with its heading and page number, when that height
 * would cross the bottom margin. writeYearSummary drives the pages into a QSaveFile, and
 * makeYearSummary asks the year, gathers the records and writes and opens the file.
 */
#include "printing/YearSummaryPrint.h"

#include "archive/WorkbookArchive.h"
#include "archive/YearClosing.h"
#include "printing/TextFit.h"
#include "store/SafeFiles.h"
#include "store/Sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

namespace quadrilo::printing {

using archive::RegisterKind;
using archive::RegisterYear;
using archive::YearSummary;

namespace {

// A4 upright, in points.
constexpr double kPaperWidth = 595;
constexpr double kPaperHeight = 842;
constexpr double kMargin = 42;
// 595 − 2 × 42 = 511 points of body width; all positions below are in points, one kLine being the
// height of a line of text.
constexpr double kBodyWidth = kPaperWidth - 2 * kMargin;
constexpr double kLine = 13;
const QColor kEntrataColour(31, 78, 121);
const QColor kUscitaColour(214, 124, 38);

// Italian grouping puts a dot between thousands: 1234 becomes "1.234".
QString thousands(long long n) { return QLocale(QLocale::Italian, QLocale::Italy).toString(n); }

// "1 protocollo", "1.234 protocolli".
QString protocols(long long n) { return thousands(n) + (n == 1 ? QStringLiteral(" protocollo") : QStringLiteral(" protocolli")); }

// month runs from 1 for Gennaio to 12 for Dicembre; the chart prints only its first three letters,
// as "Gen".
QString monthName(int month)
{
    static const char* const names[] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                        "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
    return QString::fromLatin1(names[month - 1]);
}

// With no protocols first and last are not read; otherwise both are dereferenced, so a year with a
// total above zero must have them set. yearly is passed on to numberText for how each number is
// written.
QString registerLine(const QString& name, const RegisterYear& year, bool yearly)
{
    if (year.total == 0)
        return QStringLiteral("Registro in %1: nessun protocollo.").arg(name);
    return QStringLiteral("Registro in %1: %2, dal n. %3 del %4 al n. %5 del %6.")
        .arg(name, protocols(year.total), archive::numberText(year.first->fields, yearly),
             archive::fieldText(year.first->fields, archive::Field::Date), archive::numberText(year.last->fields, yearly),
             archive::fieldText(year.last->fields, archive::Field::Date));
}

// Draws page after page, a new one when what comes does not fit.
class SummaryPages {
public:
    SummaryPages(QPdfWriter& pdf, QPainter& painter, const QString& owner, int year)
        : m_pdf(pdf), m_painter(painter), m_owner(owner), m_year(year)
    {
        // The first page is started at once, so every later block is placed below its heading.
        startPage();
    }

    void title(const QString& text)
    {
        // Asks for 39 points though it moves down only 27.3 (6.5 + 20.8), so at least 11.7 points
        // stay under a title on the page it is drawn on.
        room(3 * kLine);
        m_y += kLine / 2;
        draw(text, printFont(12), true, kMargin, kBodyWidth);
        m_y += 1.6 * kLine;
    }

    void paragraph(const QString& text, double size = 9)
    {
        const QFont font = printFont(size);
        // Measured with the same width and wrap flag used to draw it, in a box 1e6 tall so that
        // the height is not cut short.
        const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, kBodyWidth, 1e6), Qt::TextWordWrap, text);
        room(bounds.height() + 4);
        m_painter.setFont(font);
        m_painter.setPen(Qt::black);
        // The box is 2 points taller than measured, and the position then moves 4 points past the
        // measured height, leaving a small gap between paragraphs.
        m_painter.drawText(QRectF(kMargin, m_y, kBodyWidth, bounds.height() + 2), Qt::TextWordWrap, text);
        m_y += bounds.height() + 4;
    }

    void legend()
    {
        // Two swatches, 9 by 8 points, each followed by its name, 80 points apart.
        room(kLine);
        double x = kMargin;
        for (const auto& [name, colour] : {std::pair(QStringLiteral("Entrata"), kEntrataColour), std::pair(QStringLiteral("Uscita"), kUscitaColour)}) {
            m_painter.fillRect(QRectF(x, m_y + 2, 9, 8), colour);
            draw(name, printFont(8), false, x + 12, 80);
            x += 80;
        }
        m_y += kLine + 2;
    }

    // One row a label: its two bars, Entrata above Uscita, with their counts.
    void horizontalBars(const std::vector<std::pair<QString, std::array<int, 2>>>& rows)
    {
        constexpr double labelWidth = 170;
        constexpr double countWidth = 40;
        constexpr double barHeight = 6;
        // Starting at 1 keeps the division below from being by zero when every count is 0.
        int highest = 1;
        for (const auto& row : rows)
            highest = std::max({highest, row.second[0], row.second[1]});
        // 511 − 170 − 40 = 301 points for the bars: the highest count spans all of it, so with
        // highest 200 a count of 50 gets 75.25 points.
        const double barRoom = kBodyWidth - labelWidth - countWidth;
        for (const auto& [label, counts] : rows) {
            // Each row asks for 18 points, its two 6-point bars and the gaps.
            room(2 * barHeight + 6);
            TextWidths widths(printFont(8));
            draw(fitted(label, widths, labelWidth - 6), printFont(8), false, kMargin, labelWidth - 6);
            for (int i = 0; i < 2; ++i) {
                const double y = m_y + 1 + i * (barHeight + 1);
                const double width = barRoom * counts[static_cast<std::size_t>(i)] / highest;
                // A zero count still gets a 0.5-point sliver, so both bars of every row are seen.
                m_painter.fillRect(QRectF(kMargin + labelWidth, y, std::max(width, 0.5), barHeight), i == 0 ? kEntrataColour : kUscitaColour);
                m_painter.setFont(printFont(7));
                // The count is written 3 points past the bar's computed end, in a 40-point box.
                m_painter.drawText(QRectF(kMargin + labelWidth + width + 3, y - 2, countWidth, barHeight + 4), Qt::AlignLeft | Qt::AlignVCenter,
                                   thousands(counts[static_cast<std::size_t>(i)]));
            }
            m_y += 2 * barHeight + 6;
        }
    }

    // The twelve months, two bars each, with the counts under them.
    void months(const YearSummary& summary)
    {
        constexpr double chartHeight = 120;
        // 120 points of chart plus 52 for the three rows of text under it and a gap.
        room(chartHeight + 4 * kLine);
        // As in horizontalBars, the highest count of either register in any month, at least 1,
        // scales every bar.
        int highest = 1;
        for (int m = 0; m < 12; ++m)
            highest = std::max({highest, summary.entrata.byMonth[static_cast<std::size_t>(m)], summary.uscita.byMonth[static_cast<std::size_t>(m)]});
        const double slot = kBodyWidth / 12;
        // Each of the 12 slots is about 42.6 points wide; its two bars are each 0.32 of it,
        // starting 0.16 into the slot.
        const double bar = slot * 0.32;
        const double base = m_y + chartHeight;
        m_painter.setPen(QPen(Qt::gray, 0.5));
        m_painter.drawLine(QPointF(kMargin, base), QPointF(kMargin + kBodyWidth, base));
        for (int m = 0; m < 12; ++m) {
            const double x = kMargin + m * slot + slot * 0.16;
            const std::array<int, 2> counts{summary.entrata.byMonth[static_cast<std::size_t>(m)], summary.uscita.byMonth[static_cast<std::size_t>(m)]};
            for (int i = 0; i < 2; ++i) {
                // Bars rise from the baseline, the highest count reaching 116 of the 120 points.
                const double height = (chartHeight - 4) * counts[static_cast<std::size_t>(i)] / highest;
                m_painter.fillRect(QRectF(x + i * bar, base - height, bar, height), i == 0 ? kEntrataColour : kUscitaColour);
            }
            m_painter.setPen(Qt::black);
            m_painter.setFont(printFont(7));
            // Under each slot, in three rows: the month, the Entrata count in its colour, the
            // Uscita count in its colour.
            m_painter.drawText(QRectF(kMargin + m * slot, base + 2, slot, kLine), Qt::AlignHCenter | Qt::AlignTop, monthName(m + 1).left(3));
            m_painter.setPen(kEntrataColour);
            m_painter.drawText(QRectF(kMargin + m * slot, base + 2 + kLine, slot, kLine), Qt::AlignHCenter | Qt::AlignTop, thousands(counts[0]));
            m_painter.setPen(kUscitaColour);
            m_painter.drawText(QRectF(kMargin + m * slot, base + 2 + 2 * kLine, slot, kLine), Qt::AlignHCenter | Qt::AlignTop, thousands(counts[1]));
        }
        m_painter.setPen(Qt::black);
        // Moves past the baseline and the three rows of text so that the next block starts below
        // them.
        m_y = base + 4 * kLine;
    }

private:
    void startPage()
    {
        // Pages are numbered from 1, as m_page starts at 0.
        ++m_page;
        m_y = kMargin;
        m_painter.setPen(Qt::black);
        // The title takes the left half in bold at 15 points; the owner is right-aligned in the
        // right half on the same line.
        draw(QStringLiteral("Riepilogo dell'anno %1").arg(m_year), printFont(15), true, kMargin, kBodyWidth / 2);
        m_painter.setFont(printFont(9));
        m_painter.drawText(QRectF(kMargin + kBodyWidth / 2, m_y, kBodyWidth / 2, kLine), Qt::AlignRight | Qt::AlignTop, m_owner);
        // The page number sits in the bottom margin, 6 points below the body's lower edge.
        m_painter.drawText(QRectF(kMargin, kPaperHeight - kMargin + 6, kBodyWidth, kLine), Qt::AlignRight | Qt::AlignTop,
                           QStringLiteral("pagina %1").arg(m_page));
        // A rule two lines under the top margin separates the heading; the body starts one line
        // below it.
        m_y += 2 * kLine;
        m_painter.setPen(QPen(Qt::black, 0.5));
        m_painter.drawLine(QPointF(kMargin, m_y), QPointF(kMargin + kBodyWidth, m_y));
        m_y += kLine;
    }

    void room(double height)
    {
        // The body ends kMargin above the paper's lower edge.
        if (m_y + height <= kPaperHeight - kMargin)
            return;
        m_pdf.newPage();
        startPage();
    }

    void draw(const QString& text, QFont font, bool bold, double x, double width)
    {
        // font is taken by value, so making it bold leaves the caller's font as it was.
        font.setBold(bold);
        m_painter.setFont(font);
        m_painter.setPen(Qt::black);
        // A box two lines tall with no wrap flag: the text is drawn on one line.
        m_painter.drawText(QRectF(x, m_y, width, 2 * kLine), Qt::AlignLeft | Qt::AlignTop, text);
    }

    static QString fitted(const QString& text, TextWidths& widths, double width)
    {
        // Cuts one character at a time until the rest with "…" fits: a text of which no character
        // fits becomes "…" alone.
        if (widths(text) <= width)
            return text;
        QString cut = text;
        while (!cut.isEmpty() && widths(cut + QStringLiteral("…")) > width)
            cut.chop(1);
        return cut + QStringLiteral("…");
    }

    QPdfWriter& m_pdf;
    QPainter& m_painter;
    QString m_owner;
    int m_year;
    int m_page = 0;
    double m_y = 0;
};

// Both registers' counts by the labels either has, most used first.
std::vector<std::pair<QString, std::array<int, 2>>> countsByLabel(const std::map<QString, int>& entrata, const std::map<QString, int>& uscita)
{
    // operator[] value-initialises a new label's array to {0, 0}, so a label used in only one
    // register counts 0 in the other.
    std::map<QString, std::array<int, 2>> both;
    for (const auto& [label, n] : entrata)
        both[label][0] = n;
    for (const auto& [label, n] : uscita)
        both[label][1] = n;
    std::vector<std::pair<QString, std::array<int, 2>>> rows(both.begin(), both.end());
    // The map lists labels alphabetically and the sort is stable, so labels with equal totals stay
    // in alphabetical order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second[0] + a.second[1] > b.second[0] + b.second[1]; });
    return rows;
}

} // namespace

QString yearSummaryFileName(int year) { return QStringLiteral("Riepilogo-%1.pdf").arg(year); }

QString writeYearSummary(const YearSummary& summary, const QString& owner, const QString& path)
{
    // Nothing is written at path until commit succeeds.
    QSaveFile file(path);   // whole or not at all
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("il file %1 non si può scrivere").arg(path);
    {
        // The inner block ends the painter and the writer, finishing the PDF, before the file is
        // committed after it.
        QPdfWriter pdf(&file);
        pdf.setTitle(QStringLiteral("Riepilogo dell'anno %1").arg(summary.year));
        pdf.setCreator(QStringLiteral("Quadrilo"));
        // No margins, so the page is the whole sheet and positions are measured from its corner.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&pdf);
        // Drawn in points over the whole sheet of paper.
        painter.setWindow(0, 0, static_cast<int>(kPaperWidth), static_cast<int>(kPaperHeight));
        // The window of 595 by 842 is mapped onto the writer's whole device area, whatever its
        // resolution.
        painter.setViewport(0, 0, pdf.width(), pdf.height());
        SummaryPages pages(pdf, painter, owner, summary.year);

        pages.paragraph(registerLine(QStringLiteral("Entrata"), summary.entrata, summary.yearly));
        pages.paragraph(registerLine(QStringLiteral("Uscita"), summary.uscita, summary.yearly));
        pages.paragraph(QStringLiteral("Totale dell'anno: %1.").arg(protocols(summary.entrata.total + summary.uscita.total)));

        pages.title(QStringLiteral("Protocolli per mese"));
        pages.legend();
        pages.months(summary);

        pages.title(QStringLiteral("Per Tipo Corrispondenza"));
        pages.legend();
        pages.horizontalBars(countsByLabel(summary.entrata.byType, summary.uscita.byType));

        pages.title(QStringLiteral("Per Settore"));
        pages.legend();
        pages.horizontalBars(countsByLabel(summary.entrata.bySector, summary.uscita.bySector));

        pages.title(QStringLiteral("Numeri annullati"));
        // Tells whether either register had a cancelled number, so the section never stays empty.
        bool any = false;
        for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita})
            for (const archive::CancelledNumber& cancelled : summary.of(kind).cancelled) {
                any = true;
                pages.paragraph(QStringLiteral("%1 n. %2 del %3: annullato il %4 da %5. Motivo: %6")
                                    .arg(archive::registerName(kind), cancelled.number, cancelled.date, cancelled.cancellation.when,
                                         cancelled.cancellation.user, cancelled.cancellation.reason));
            }
        if (!any)
            pages.paragraph(QStringLiteral("Nessun numero annullato."));
    }
    if (!file.commit())
        return QStringLiteral("il file %1 non si può scrivere").arg(path);
    return {};
}

QString makeYearSummary(PanelContext& context, QWidget* parent)
{
    const int thisYear = context.clock.now().date().year();
    // typed is empty when the box is cancelled, and then nothing is done.
    const auto typed = context.dialogs.inputBox(parent, kProductName, QStringLiteral("Anno del riepilogo:"), QString::number(thisYear));
    if (!typed)
        return {};
    bool isNumber = false;
    const int year = typed->trimmed().toInt(&isNumber);
    // Years after the current one and before 1900 are refused, like text that is not a whole
    // number.
    if (!isNumber || year < 1900 || year > thisYear) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("ERRORE: L'anno deve essere scritto con quattro cifre, dal 1900 al %1, per esempio %1.").arg(thisYear),
                                MessageIcon::Stop);
        return {};
    }
    const QDir folder(QDir(context.programFolder).filePath(QStringLiteral("Registri")));
    const QString path = folder.filePath(yearSummaryFileName(year));
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QString problem;
    // A closed year's records are in its own file; the shared archive keeps every year.
    std::optional<store::Workbook> closed;
    // Read only when not on the shared archive; an unreadable closed-year file stops everything,
    // while other outcomes go on with or without closed.
    if (!context.onSharedArchive() && archive::readClosedYear(context.session->path(), year, closed) == archive::ClosedYearRead::Unreadable)
        problem = QStringLiteral("l'anno %1 è chiuso e il suo file %2 non si può leggere")
                      .arg(year)
                      .arg(QDir::toNativeSeparators(archive::closedYearFile(context.session->path(), year)));
    // Lives to the end of the function, so the pointer pushed into archives stays valid while
    // summarizeYear reads it.
    std::optional<archive::WorkbookArchive> closedArchive;
    std::vector<const archive::Archive*> archives{&context.records()};
    if (closed)
        archives.push_back(&closedArchive.emplace(*closed));
    // Nothing is summarized once there is a problem; an empty summary otherwise means the shared
    // archive did not answer.
    const auto summary = problem.isEmpty() ? archive::summarizeYear(archives, year) : std::nullopt;
    if (problem.isEmpty() && !summary)
        problem = QStringLiteral("l'archivio condiviso non ha risposto");
    if (summary)
        problem = store::makePrivateFolder(folder.path())
            ? writeYearSummary(*summary, context.settings().text(store::layout::kOwnerName), path)
            : QStringLiteral("la cartella %1 non si può creare").arg(folder.path());
    // The wait cursor is put back before any message is shown.
    QGuiApplication::restoreOverrideCursor();
    if (!problem.isEmpty()) {
        context.dialogs.message(parent, kProductName, QStringLiteral("ERRORE: Il riepilogo non è stato scritto: %1.").arg(problem),
                                MessageIcon::Stop);
        return {};
    }
    // When no program can open the PDF the file still stands, so its path is returned all the
    // same.
    if (!context.desktop.openDocument(path))
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("Il riepilogo è stato scritto in %1, ma su questo computer manca un programma per leggere i file PDF.")
                                    .arg(QDir::toNativeSeparators(path)),
                                MessageIcon::Information);
    return path;
}

} // namespace quadrilo::printing
