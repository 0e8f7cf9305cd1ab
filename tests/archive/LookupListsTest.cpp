// The lookup lists kept in a workbook's sheet Varie and on the shared
// archive's server answer alike: a list ends at its first gap, an entry added
// fills the first free place, a replaced one keeps its place.

#include "archive/Database.h"
#include "archive/DatabaseArchive.h"
#include "archive/LookupLists.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quadrilo;
using testsupport::s;

namespace {

constexpr int kSectors = store::layout::varie::kSectors;

// Sectors "Tecnico", "", "Ragioneria" as a workbook holds them, then the
// checks every store must pass.
void expectListsBehave(archive::LookupLists& lists, const std::function<void()>& holdAGap)
{
    QString error;
    ASSERT_EQ(lists.add(kSectors, s("Tecnico"), error), archive::LookupLists::Added::Yes) << error.toStdString();
    holdAGap();
    EXPECT_EQ(lists.entries(kSectors), QStringList{s("Tecnico")}) << "the list ends at its first gap";
    ASSERT_EQ(lists.add(kSectors, s("Anagrafe"), error), archive::LookupLists::Added::Yes);
    EXPECT_EQ(lists.entries(kSectors), (QStringList{s("Tecnico"), s("Anagrafe"), s("Ragioneria")})) << "the gap filled first";
    ASSERT_TRUE(lists.replace(kSectors, 1, s("Servizi demografici"), error));
    EXPECT_EQ(lists.entries(kSectors), (QStringList{s("Tecnico"), s("Servizi demografici"), s("Ragioneria")}));
    EXPECT_TRUE(lists.entries(store::layout::varie::kAssignees).isEmpty());
}

} // namespace

TEST(LookupLists, AWorkbookAndTheSharedArchiveKeepThemAlike)
{
    store::Workbook workbook = store::layout::createArchive(s("admin"), s("admin"));
    auto varie = *workbook.sheet(store::layout::kVarie);
    for (int row = 2; row <= 10; ++row)
        varie.clear(row, kSectors);
    auto inWorkbook = archive::workbookLookupLists(workbook);
    expectListsBehave(*inWorkbook, [&] { varie.setText(4, kSectors, s("Ragioneria")); });

    testsupport::PrivatePostgres server;
    auto database = testsupport::newSharedArchive(server, s("mario"), s("segreta"));
    ASSERT_TRUE(database);
    auto shared = archive::sharedLookupLists(*database);
    expectListsBehave(*shared, [&] {
        ASSERT_TRUE(database->run("INSERT INTO lists (list, position, value) VALUES ($1, 3, 'Ragioneria')", {QString::number(kSectors)}));
    });

    ASSERT_TRUE(server.stop());
    QString lost;
    EXPECT_EQ(shared->add(kSectors, s("Tributi"), lost), archive::LookupLists::Added::Failed);
    EXPECT_TRUE(lost.startsWith(s("La connessione con l'archivio condiviso si è interrotta"))) << lost.toStdString();
}
