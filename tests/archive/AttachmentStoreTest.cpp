// A file kept under a free name on the shared archive, where another desk
// may take that name between the choice and the keeping: the file goes under
// the next free one, nothing replaced.

#include "archive/AttachmentStore.h"
#include "archive/DatabaseArchive.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quadrilo;
using testsupport::s;

TEST(AttachmentStore, ANameTakenMeanwhileByAnotherDeskGivesWayToTheNext)
{
    testsupport::PrivatePostgres server;
    auto database = testsupport::newSharedArchive(server, s("mario"), s("segreta"));
    ASSERT_TRUE(database);
    const auto mine = archive::sharedAttachments(*database);
    archive::DatabaseArchive theirs(*database);
    QString error;
    bool raced = false;
    const QString kept = mine->keepUnderFreeName(
        s("domanda.pdf"),
        [&](const QString& name, QString& why) {
            if (!raced) {
                raced = true;
                QString ignored;
                EXPECT_TRUE(theirs.storeAttachment(name, "loro", ignored)) << "the other desk first";
            }
            return mine->keep(name, "mia", why);
        },
        error);
    EXPECT_EQ(kept, s("domanda (2).pdf")) << error.toStdString();
    QTemporaryDir copies;
    EXPECT_EQ(testsupport::readFileBytes(theirs.attachmentCopy(s("domanda.pdf"), copies.path(), error)), QByteArray("loro"));
    EXPECT_EQ(testsupport::readFileBytes(theirs.attachmentCopy(s("domanda (2).pdf"), copies.path(), error)), QByteArray("mia"));

    // A failure of another kind is told, not retried.
    ASSERT_TRUE(server.stop());
    EXPECT_TRUE(mine->keepUnderFreeName(s("altro.pdf"), [&](const QString& name, QString& why) { return mine->keep(name, "x", why); }, error)
                    .isEmpty());
    EXPECT_FALSE(error.isEmpty());
}
