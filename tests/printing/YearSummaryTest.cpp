// The year's summary, against a count of the cells made here on its own.

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "archive/YearSummary.h"
#include "printing/YearSummaryPrint.h"
#include "store/Layout.h"
#include "store/Sheet.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace quadrilo;
using namespace quadrilo::archive;
namespace layout = quadrilo::store::layout;
namespace reg = quadrilo::store::layout::reg;

namespace {

// Converts UTF-8 literals so that accented text stays whole.
QString s(const char* text) { return QString::fromUtf8(text); }

// Three years of records in both registers, types and sectors in turn, some
// of them left empty; a few dates missing.
store::Workbook threeYears()
{
    // Entrata gets 700 records one day apart from 20 December 2024 and Uscita 450 records two days
    // apart, so both run through 2025. Numbers are 1 + i % 365 and repeat, and every 97th record
    // from i = 5 (5, 102, 199 and so on) has no date.
    store::Workbook book = layout::createArchive(s("admin"), s("admin"));
    const QStringList types{s("PEC"), s("Raccomandata"), QString(), s("E-mail")};
    // The last sector differs from the first only by a trailing blank, so trimming has to merge
    // the two.
    const QStringList sectors{s("Ragioneria"), s("Tecnico"), s("Anagrafe"), QString(), s("Ragioneria ")};
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        auto sheet = *book.sheet(layout::registerSheetName(kind));
        const int records = kind == RegisterKind::Entrata ? 700 : 450;
        for (int i = 0; i < records; ++i) {
            const int row = i + 2;
            const QDate date = QDate(2024, 12, 20).addDays(i * (kind == RegisterKind::Entrata ? 1 : 2));
            sheet.setNumber(row, reg::kNumber, 1 + i % 365);
            if (i % 97 != 5)
                sheet.setDate(row, reg::kDate, date);
            sheet.setText(row, reg::kCorrespondenceType, types[i % types.size()]);
            // Sectors change every three records, while types change with every record.
            sheet.setText(row, reg::kSector, sectors[(i / 3) % sectors.size()]);
            sheet.setText(row, reg::kCorrespondent, s("Mittente %1").arg(i));
            sheet.setText(row, reg::kSubject, s("Oggetto %1").arg(i));
        }
    }
    return book;
}

} // namespace

TEST(YearSummary, CountsEqualACountOfTheCells)
{
    store::Workbook book = threeYears();
    WorkbookArchive store(book);
    LegalRegister legal(store);
    // Cancelling Uscita number 120 must show up in the summary's cancelled list together with its
    // reason.
    ASSERT_TRUE(legal.cancel({RegisterKind::Uscita, 120}, s("Doppione del n. 117"), s("anna"), QDateTime(QDate(2025, 8, 1), QTime(9, 0))));
    const YearSummary summary = *summarizeYear({&store}, 2025);

    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        const auto sheet = *book.sheet(layout::registerSheetName(kind));
        int total = 0;
        std::array<int, 12> months{};
        std::map<QString, int> types, sectors;
        // Starting bounds chosen so that the first counted number replaces both.
        double lowest = 1e9, highest = 0;
        // The count stops at the first row with no number and skips rows without a date or from
        // another year.
        for (int row = 2; !sheet.isEmpty(row, reg::kNumber); ++row) {
            const store::CellValue date = sheet.value(row, reg::kDate);
            if (!date.isDate() || date.date().year() != 2025)
                continue;
            ++total;
            ++months[static_cast<std::size_t>(date.date().month() - 1)];
            const QString type = sheet.text(row, reg::kCorrespondenceType);
            ++types[type.isEmpty() ? kNotGiven : type];
            const QString sector = sheet.text(row, reg::kSector).trimmed();
            ++sectors[sector.isEmpty() ? kNotGiven : sector];
            lowest = std::min(lowest, sheet.value(row, reg::kNumber).number());
            highest = std::max(highest, sheet.value(row, reg::kNumber).number());
        }
        const RegisterYear& year = summary.of(kind);
        EXPECT_EQ(year.total, total);
        EXPECT_EQ(year.byMonth, months);
        EXPECT_EQ(year.byType, types);
        EXPECT_EQ(year.bySector, sectors) << "blanks around a sector do not make another";
        ASSERT_TRUE(year.first && year.last);
        // first and last are checked against the lowest and highest numbers, not the earliest and
        // latest dates. In Entrata 2025 the first dated record, i = 12, carries 13, while i = 365
        // carries 1.
        EXPECT_EQ(year.first->number().toDouble(), lowest);
        EXPECT_EQ(year.last->number().toDouble(), highest);
    }
    ASSERT_EQ(summary.uscita.cancelled.size(), 1u);
    EXPECT_EQ(summary.uscita.cancelled[0].cancellation.reason, s("Doppione del n. 117"));
    // A year with no records still yields a summary, with a total of 0.
    EXPECT_EQ(summarizeYear({&store}, 2031)->entrata.total, 0);

    QTemporaryDir folder;
    const QString path = folder.filePath(printing::yearSummaryFileName(2025));
    // An empty string means the file was written; a path under a folder that does not exist
    // returns the message below instead.
    EXPECT_EQ(printing::writeYearSummary(summary, s("Comune di Prova"), path), QString());
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The file must begin with the PDF signature.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_EQ(printing::writeYearSummary(summary, {}, folder.filePath(s("manca/Riepilogo.pdf"))),
              s("il file %1 non si può scrivere").arg(folder.filePath(s("manca/Riepilogo.pdf"))));
}
