// Workbooks written by real spreadsheet programs: the cell listing must match
// the independent oracle's, and a write and read back must keep it.

#include "store/CellListing.h"
#include "support/TestSupport.h"
#include "xls/CompoundFile.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace quadrilo;
using quadrilo::testsupport::fixturePath;
using quadrilo::testsupport::readFileBytes;

namespace {

using quadrilo::testsupport::s;

// One workbook in the xls fixture directory. A non-null password is handed to the reader, and
// scheme is the encryption the reader must report for the file.
struct Fixture {
    const char* file;
    const char* password;   // nullptr: not encrypted
    xls::EncryptionScheme scheme;
};

// Google Test finds this overload through argument-dependent lookup when it prints a parameter.
// Printing only the file name makes failure messages name the workbook.
void PrintTo(const Fixture& fixture, std::ostream* os)
{
    *os << fixture.file;
}

// Every TEST_P below runs once for each entry, through INSTANTIATE_TEST_SUITE_P.
// EveryFixtureHasACase requires this list to match the .xls files in the directory, less the BIFF5
// one. A new fixture file therefore needs an entry here, but the order of entries does not matter.
const Fixture kFixtures[] = {
    {"dates-1900-macexcel.xls", nullptr, xls::EncryptionScheme::None},
    {"dates-1904-macexcel.xls", nullptr, xls::EncryptionScheme::None},
    {"dates-bools-formulas-macexcel.xls", nullptr, xls::EncryptionScheme::None},
    {"freeze-panes-excel.xls", nullptr, xls::EncryptionScheme::None},
    {"gnumeric-3d-formulas.xls", nullptr, xls::EncryptionScheme::None},
    {"libreoffice-dates-times-umlauts.xls", nullptr, xls::EncryptionScheme::None},
    {"many-rows-datasets-macexcel.xls", nullptr, xls::EncryptionScheme::None},
    {"page-setup-frozen-excel.xls", nullptr, xls::EncryptionScheme::None},
    {"rc4-cryptoapi-128bit-macexcel.xls", "Password1234_", xls::EncryptionScheme::Rc4CryptoApi},
    {"rc4-cryptoapi-40bit-excel2002.xls", "password", xls::EncryptionScheme::Rc4CryptoApi},
    // Encrypted with Excel's built-in password: opens without one.
    {"rc4-standard-default-password.xls", "", xls::EncryptionScheme::Rc4},
    {"rc4-standard-excel-cyrillic-sheets.xls", "password", xls::EncryptionScheme::Rc4},
    {"rc4-standard-pwtest2.xls", "pwtest2", xls::EncryptionScheme::Rc4},
    {"rk-numbers-excel.xls", nullptr, xls::EncryptionScheme::None},
    {"sst-continue-excel.xls", nullptr, xls::EncryptionScheme::None},
    {"unicode-accents-cyrillic-arabic-excel.xls", nullptr, xls::EncryptionScheme::None},
    {"wps-spreadsheets-write.xls", nullptr, xls::EncryptionScheme::None},
    {"xor-excel2002.xls", "password", xls::EncryptionScheme::Xor},
};

// Kept out of kFixtures because every read of it must fail. It is removed from the directory
// listing in EveryFixtureHasACase and checked on its own.
const char* const kBiff5Fixture = "xor-biff5-excel2002.xls";

QString xlsFixture(const char* file)
{
    // Fixture names are relative to the xls subdirectory of the fixture root.
    return fixturePath(QStringLiteral("xls/") + s(file));
}

// The oracle's listing in our words: its "xldate" is our "date".
QString expectedListing(const char* file)
{
    // The oracle file sits beside the workbook, with ".expected.tsv" added to the full name, e.g.
    // "xor-excel2002.xls.expected.tsv". The tabs on both sides make only a whole type field match,
    // not "xldate" inside a text.
    QString expected = QString::fromUtf8(readFileBytes(xlsFixture(file) + QStringLiteral(".expected.tsv")));
    expected.replace(QStringLiteral("\txldate\t"), QStringLiteral("\tdate\t"));
    return expected;
}

// A null fixture password becomes a null QString, so unencrypted fixtures are read with no
// password at all. keepRowBlocks is on only for KeptRowBlocksReadBackAsTheyWereRead.
xls::Result<xls::ReadResult> readFixture(const Fixture& fixture, bool keepRowBlocks = false)
{
    xls::ReadOptions options;
    options.password = fixture.password ? s(fixture.password) : QString();
    options.keepRowBlocks = keepRowBlocks;
    return xls::readWorkbookFile(xlsFixture(fixture.file), options);
}

// What a write and read back must keep of each sheet, beyond the cells.
void expectSameSheetSetup(const xls::Workbook& expected, const xls::Workbook& actual)
{
    // An ASSERT here returns from this helper only, but it stops the loop below from indexing past
    // the end of actual.sheets when the counts differ.
    ASSERT_EQ(actual.sheets.size(), expected.sheets.size());
    EXPECT_EQ(actual.dateSystem, expected.dateSystem);
    for (std::size_t i = 0; i < expected.sheets.size(); ++i) {
        // a comes from the first read and b from the read after writing. Sheets are paired by
        // position, and their names are checked as well.
        const xls::Sheet& a = expected.sheets[i];
        const xls::Sheet& b = actual.sheets[i];
        SCOPED_TRACE(a.name.toStdString());
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.visibility, a.visibility);
        // Every column up to kMaxColumns is compared, used or not, so a width the writer invents
        // for an empty column also fails.
        for (int c = 0; c < xls::kMaxColumns; ++c) {
            EXPECT_EQ(b.columns[c].width, a.columns[c].width) << "column " << c;
            EXPECT_EQ(b.columns[c].hidden, a.columns[c].hidden) << "column " << c;
        }
        EXPECT_EQ(b.defaultColumnWidth, a.defaultColumnWidth);
        EXPECT_EQ(b.standardWidth, a.standardWidth);
        EXPECT_EQ(b.frozenRows, a.frozenRows);
        EXPECT_EQ(b.frozenColumns, a.frozenColumns);
        // The whole page setup is compared with == so fields not listed below, such as margins and
        // fit-to-page, count as well. The field-by-field checks that follow only say which part
        // differs.
        EXPECT_TRUE(b.pageSetup == a.pageSetup);
        EXPECT_EQ(b.pageSetup.paperSize, a.pageSetup.paperSize);
        EXPECT_EQ(b.pageSetup.orientation, a.pageSetup.orientation);
        EXPECT_EQ(b.pageSetup.header, a.pageSetup.header);
        EXPECT_EQ(b.pageSetup.footer, a.pageSetup.footer);
        EXPECT_EQ(b.pageSetup.printArea, a.pageSetup.printArea);
        EXPECT_EQ(b.pageSetup.titleRows, a.pageSetup.titleRows);
        EXPECT_EQ(b.pageSetup.titleColumns, a.pageSetup.titleColumns);
        EXPECT_EQ(b.mergedCells, a.mergedCells);
    }
}

// Test names may hold only letters, digits and underscores. The last four characters (".xls") are
// cut, and every other character becomes '_', e.g. "rc4-cryptoapi-40bit-excel2002.xls" gives
// "rc4_cryptoapi_40bit_excel2002".
std::string caseName(const testing::TestParamInfo<Fixture>& info)
{
    std::string name = info.param.file;
    name.erase(name.size() - 4);   // ".xls"
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// An empty fixture class, needed only so TEST_P can take Fixture as its parameter.
class XlsFixture : public testing::TestWithParam<Fixture> {};

} // namespace

TEST(XlsFixtureSet, EveryFixtureHasACase)
{
    // Only regular files matching *.xls count, so the .expected.tsv files beside them are left
    // out. Both lists are sorted before the comparison.
    QStringList files = QDir(fixturePath(QStringLiteral("xls"))).entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name);
    files.removeOne(s(kBiff5Fixture));
    QStringList covered;
    for (const Fixture& fixture : kFixtures)
        covered << s(fixture.file);
    covered.sort();
    EXPECT_EQ(files, covered);
}

TEST_P(XlsFixture, ListingMatchesTheOracle)
{
    const Fixture& fixture = GetParam();
    auto read = readFixture(fixture);
    // The error code name and detail go into the message, so a failing fixture shows why the read
    // failed.
    ASSERT_TRUE(read) << xls::errorCodeName(read.error().code) << ": " << read.error().detail;
    EXPECT_EQ(read->encryption, fixture.scheme);
    // The comparison is exact, text for text, after the oracle's type names have been mapped to
    // ours.
    EXPECT_EQ(store::cellListing(read->workbook), expectedListing(fixture.file));
}

TEST_P(XlsFixture, WriteAndReadBackKeepsCellsAndSheetSetup)
{
    const Fixture& fixture = GetParam();
    // The listing from this first read is the reference for both passes below.
    auto first = readFixture(fixture);
    ASSERT_TRUE(first) << first.error().detail;
    const QString listing = store::cellListing(first->workbook);

    // Each fixture is written twice, once without a password and once with the workbook password.
    // The encrypted output must read back as Rc4CryptoApi, whatever scheme the source file used.
    for (const QString& password : {QString(), s("Mora4715")}) {
        SCOPED_TRACE(password.isEmpty() ? "without password" : "with password");
        xls::WriteOptions writeOptions;
        writeOptions.password = password;
        auto bytes = xls::writeWorkbook(first->workbook, writeOptions);
        ASSERT_TRUE(bytes) << xls::errorCodeName(bytes.error().code) << ": " << bytes.error().detail;

        xls::ReadOptions readOptions;
        readOptions.password = password;
        // Set only for the pass with a password, so that pass also requires the written bytes to
        // be encrypted.
        readOptions.requireEncryption = !password.isEmpty();
        auto second = xls::readWorkbook(*bytes, readOptions);
        ASSERT_TRUE(second) << xls::errorCodeName(second.error().code) << ": " << second.error().detail;
        EXPECT_EQ(second->encryption, password.isEmpty() ? xls::EncryptionScheme::None : xls::EncryptionScheme::Rc4CryptoApi);
        EXPECT_EQ(store::cellListing(second->workbook), listing);
        // Compares against the first read, not the fixture file, since only what the reader
        // understood can survive.
        expectSameSheetSetup(first->workbook, second->workbook);
        // What we write holds nothing we would drop on the next read.
        EXPECT_EQ(second->workbook.dropped, xls::DroppedContent::None);
    }
}

// A writer keeping the row blocks of another program's file writes them as
// they are only where they mean the same in our file.
TEST_P(XlsFixture, KeptRowBlocksReadBackAsTheyWereRead)
{
    // With keepRowBlocks the reader may hand back the file's raw row blocks. rowBlocks is
    // optional, and without it the writer works from the workbook alone.
    auto first = readFixture(GetParam(), true);
    ASSERT_TRUE(first) << first.error().detail;
    xls::WorkbookWriter writer;
    // The blocks are moved into the writer, and first->rowBlocks is not touched again.
    if (first->rowBlocks)
        writer.keep(first->workbook, std::move(*first->rowBlocks));
    // One empty RowChanges per sheet: no row was edited, so every kept block is a candidate for
    // being written as it was.
    std::vector<xls::RowChanges> unchanged(first->workbook.sheets.size());
    auto written = writer.write(first->workbook, unchanged);
    ASSERT_TRUE(written) << written.error().detail;
    // The writer's result is turned into the bytes of a whole file, a step that can fail on its
    // own.
    auto file = written->fileBytes();
    ASSERT_TRUE(file);
    auto second = xls::readWorkbook(*file);
    ASSERT_TRUE(second) << second.error().detail;
    EXPECT_EQ(store::cellListing(second->workbook), store::cellListing(first->workbook));
    // Styles are compared too, since a kept block carries style indexes that must still mean the
    // same styles.
    EXPECT_EQ(second->workbook.styles, first->workbook.styles);
}

// Where a file is taken as one of ours, read without libgsf, its stream is
// the one libgsf reads.
TEST_P(XlsFixture, AStreamReadInPlaceIsTheOneLibgsfReads)
{
    // The raw file bytes, read once and given to both readers below.
    auto bytes = xls::readFileBytes(xlsFixture(GetParam().file));
    ASSERT_TRUE(bytes);
    // This returns nothing when the file is not taken as one of ours. Such fixtures end the test
    // here, with nothing to compare.
    const auto inPlace = xls::soleWorkbookStreamInPlace(*bytes);
    if (!inPlace)
        return;
    // The full compound-file parse gives the reference stream.
    auto container = xls::readCompoundFile(*bytes);
    ASSERT_TRUE(container);
    // The four-iterator std::equal fails on different lengths as well as on different bytes.
    EXPECT_TRUE(std::equal(inPlace->begin(), inPlace->end(), container->workbookStream.begin(), container->workbookStream.end()));
}

TEST_P(XlsFixture, WrongPasswordIsRefusedOnlyWhenEncrypted)
{
    const Fixture& fixture = GetParam();
    xls::ReadOptions options;
    // A password that none of the fixtures uses.
    options.password = s("sbagliata");
    auto read = xls::readWorkbookFile(xlsFixture(fixture.file), options);
    // Unencrypted files ignore the password, and they must not claim the default password was
    // used.
    if (fixture.scheme == xls::EncryptionScheme::None) {
        ASSERT_TRUE(read) << read.error().detail;
        EXPECT_FALSE(read->defaultPasswordUsed);
    } else if (std::string(fixture.file) == "rc4-standard-default-password.xls") {
        // Any password: Excel's built-in one is tried after it.
        ASSERT_TRUE(read) << read.error().detail;
        EXPECT_TRUE(read->defaultPasswordUsed);
    } else {
        // ASSERT_FALSE comes first, so read.error() is reached only on a failed read.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, xls::ErrorCode::WrongPassword) << xls::errorCodeName(read.error().code);
    }
}

// ValuesIn makes one instance per kFixtures entry, and caseName gives each one a readable name.
INSTANTIATE_TEST_SUITE_P(Fixtures, XlsFixture, testing::ValuesIn(kFixtures), caseName);

TEST(XlsFixtureDetails, Biff5IsUnsupportedWithOrWithoutPassword)
{
    // Both a null password and a real one must give UnsupportedVersion, never WrongPassword.
    for (const QString& password : {QString(), s("password")}) {
        xls::ReadOptions options;
        options.password = password;
        auto read = xls::readWorkbookFile(xlsFixture(kBiff5Fixture), options);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, xls::ErrorCode::UnsupportedVersion) << xls::errorCodeName(read.error().code);
    }
}

TEST(XlsFixtureDetails, DefaultPasswordOpensWithoutOne)
{
    // Default ReadOptions: no password is given at all.
    auto read = xls::readWorkbookFile(xlsFixture("rc4-standard-default-password.xls"));
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_TRUE(read->defaultPasswordUsed);
    EXPECT_EQ(read->encryption, xls::EncryptionScheme::Rc4);

    // A file with a real password does not report the default one.
    xls::ReadOptions options;
    options.password = s("pwtest2");
    auto other = xls::readWorkbookFile(xlsFixture("rc4-standard-pwtest2.xls"), options);
    ASSERT_TRUE(other) << other.error().detail;
    EXPECT_FALSE(other->defaultPasswordUsed);
    // And without the password it does not open.
    auto none = xls::readWorkbookFile(xlsFixture("rc4-standard-pwtest2.xls"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, xls::ErrorCode::WrongPassword);
}

TEST(XlsFixtureDetails, PageSetupAndFrozenPanesOfExcel)
{
    auto read = xls::readWorkbookFile(xlsFixture("page-setup-frozen-excel.xls"));
    ASSERT_TRUE(read) << read.error().detail;
    // The expected values below are those stored in this file by the program that saved it.
    ASSERT_EQ(read->workbook.sheets.size(), 1u);
    const xls::Sheet& sheet = read->workbook.sheets[0];
    EXPECT_EQ(sheet.name, s("Tabelle1"));
    const xls::PageSetup& page = sheet.pageSetup;
    EXPECT_EQ(page.paperSize, 9);
    EXPECT_EQ(page.orientation, xls::Orientation::Landscape);
    EXPECT_TRUE(page.fitToPage);
    EXPECT_EQ(page.fitWidth, 1);
    EXPECT_EQ(page.fitHeight, 1);
    EXPECT_NEAR(page.leftMargin, 0.394, 1e-3);
    EXPECT_NEAR(page.rightMargin, 0.394, 1e-3);
    EXPECT_NEAR(page.topMargin, 0.787, 1e-3);
    EXPECT_NEAR(page.bottomMargin, 0.787, 1e-3);
    EXPECT_NEAR(page.headerMargin, 0.394, 1e-3);
    EXPECT_NEAR(page.footerMargin, 0.394, 1e-3);
    // "&L" is a section code in the header text. "für" in either the header or the footer checks
    // that non-ASCII text is decoded.
    EXPECT_TRUE(page.header.contains(QStringLiteral("&L"))) << page.header.toStdString();
    EXPECT_TRUE(page.header.contains(s("für")) || page.footer.contains(s("für")))
        << page.header.toStdString() << " / " << page.footer.toStdString();
    // Two frozen rows and seven frozen columns on the file's only sheet.
    EXPECT_EQ(sheet.frozenRows, 2);
    EXPECT_EQ(sheet.frozenColumns, 7);
    // Its built-in Print_Area and Print_Titles names point at #REF!
    // (tAreaErr3d): no area may be made up from them, and the names count as
    // content that is not kept.
    EXPECT_TRUE(page.printArea.empty());
    // Unset optionals, not empty ranges: no title rows or columns were found.
    EXPECT_FALSE(page.titleRows.has_value());
    EXPECT_FALSE(page.titleColumns.has_value());
    // The unusable names and formulas are reported as dropped content instead of being kept.
    EXPECT_TRUE(xls::hasAny(read->workbook.dropped, xls::DroppedContent::DefinedNames));
    EXPECT_TRUE(xls::hasAny(read->workbook.dropped, xls::DroppedContent::Formulas));
}

TEST(XlsFixtureDetails, FrozenPanesOnFourSheets)
{
    auto read = xls::readWorkbookFile(xlsFixture("freeze-panes-excel.xls"));
    ASSERT_TRUE(read) << read.error().detail;
    struct Expected {
        const char* name;
        int rows;
        int columns;
    };
    // Each sheet is named after its top-left unfrozen cell: "B3" has 2 frozen rows and 1 frozen
    // column, and "A2" has 1 row and none.
    const Expected expected[] = {{"B2", 1, 1}, {"B3", 2, 1}, {"A2", 1, 0}, {"B1", 0, 1}};
    // std::size gives 4, the number of sheets the file must hold, in this order.
    ASSERT_EQ(read->workbook.sheets.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const xls::Sheet& sheet = read->workbook.sheets[i];
        EXPECT_EQ(sheet.name, s(expected[i].name));
        EXPECT_EQ(sheet.frozenRows, expected[i].rows) << expected[i].name;
        EXPECT_EQ(sheet.frozenColumns, expected[i].columns) << expected[i].name;
    }
}
