// The address book kept in a workbook's sheet Cliente and on the shared
// archive's server answers alike: ids from the counter, the book in order of
// name, a change keeping the id unless a number is typed, a removal by id.

#include "archive/AddressBook.h"
#include "archive/Database.h"
#include "archive/DatabaseArchive.h"
#include "store/Layout.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quadrilo;
using testsupport::s;

namespace {

// Only index 1, the name, and index 4, the second argument, are set. Every other index keeps its
// default, so each store must accept a contact that is otherwise empty.
archive::ContactTexts contactNamed(const QString& name, const QString& town = {})
{
    archive::ContactTexts texts;
    texts[1] = name;
    texts[4] = town;
    return texts;
}

// Runs one sequence on any AddressBook so that the workbook store and the server store are held to
// the same answers. It expects an empty book, since the first id must come out as 1.
void expectBookBehaves(archive::AddressBook& book)
{
    book.startNextId();
    EXPECT_EQ(book.nextId(), s("1"));
    QString error;
    long long id = 0;
    ASSERT_EQ(book.add(contactNamed(s("Rossi Mario"), s("Forlì")), id, error), archive::AddressBook::Added::Yes) << error.toStdString();
    EXPECT_EQ(id, 1);
    ASSERT_EQ(book.add(contactNamed(s("bianchi srl")), id, error), archive::AddressBook::Added::Yes);
    ASSERT_EQ(book.add(contactNamed(s("D'Amico")), id, error), archive::AddressBook::Added::Yes);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(book.nextId(), s("4"));
    // "bianchi srl" comes before "D'Amico" only when case is ignored and the apostrophe is skipped
    // (b before d); a plain comparison would put the capital D first.
    EXPECT_EQ(book.names(), (QStringList{s("bianchi srl"), s("D'Amico"), s("Rossi Mario")})) << "by name, case and apostrophes aside";

    // entries() follow the name order, so back() is "Rossi Mario", the contact given id 1.
    const auto rossi = book.entries().back();
    auto texts = *book.contact(rossi.key);
    EXPECT_EQ(texts[0], s("1"));
    EXPECT_EQ(texts[4], s("Forlì"));
    texts[0].clear();   // an emptied id keeps the stored one
    texts[1] = s("Rossi Maria");
    // The stored texts are passed as the state the change starts from; the shared store compares
    // them with what it holds, which is how it refuses a change made from a stale choice below.
    const archive::ContactTexts before = *book.contact(rossi.key);
    ASSERT_TRUE(book.change(rossi.key, before, texts, error)) << error.toStdString();
    EXPECT_EQ((*book.contact(rossi.key))[0], s("1"));
    EXPECT_EQ((*book.contact(rossi.key))[1], s("Rossi Maria"));

    // Id 2 is "bianchi srl"; an id no entry has, such as 9, answers false.
    EXPECT_EQ(book.removeById(2, error), std::optional(true));
    EXPECT_EQ(book.removeById(9, error), std::optional(false));
    EXPECT_EQ(book.names(), (QStringList{s("D'Amico"), s("Rossi Maria")}));
    // The counter is set to 10, past the highest id in use (3), and nextId reports it back as
    // text.
    ASSERT_TRUE(book.setNextId(10, error));
    EXPECT_EQ(book.nextId(), s("10"));
}

} // namespace

TEST(AddressBook, AWorkbookAndTheSharedArchiveKeepItAlike)
{
    store::Workbook workbook = store::layout::createArchive(s("admin"), s("admin"));
    expectBookBehaves(*archive::workbookAddressBook(workbook));

    testsupport::PrivatePostgres server;
    auto database = testsupport::newSharedArchive(server, s("mario"), s("segreta"));
    ASSERT_TRUE(database);
    QString problem;
    auto shared = archive::sharedAddressBook(*database);
    expectBookBehaves(*shared);

    // Chosen at two desks, changed at one: the other's change is refused, the first one stays.
    const long long key = shared->entries().front().key;
    // Both desks start from this same copy; the first change makes it stale for the second.
    const archive::ContactTexts chosen = *shared->contact(key);
    archive::ContactTexts theirs = chosen;
    theirs[6] = s("011 999");
    ASSERT_TRUE(shared->change(key, chosen, theirs, problem));
    archive::ContactTexts mine = chosen;
    mine[13] = s("RSSMRA80A01H501U");
    // "mine" touches a different index than "theirs" did, yet it is refused because it starts from
    // the state that is no longer stored.
    EXPECT_FALSE(shared->change(key, chosen, mine, problem));
    EXPECT_EQ(problem, s("Il contatto D'Amico è stato modificato da un'altra postazione dopo che lo si è scelto: la modifica non è "
                         "stata salvata e nulla è stato sovrascritto. Lo si scelga di nuovo per vederlo com'è ora."));
    EXPECT_EQ((*shared->contact(key))[6], s("011 999"));

    // With the server stopped, the next add answers Added::Failed and a connection message instead
    // of a new id.
    ASSERT_TRUE(server.stop());
    long long id = 0;
    QString lost;
    EXPECT_EQ(shared->add(contactNamed(s("Verdi")), id, lost), archive::AddressBook::Added::Failed);
    EXPECT_TRUE(lost.startsWith(s("La connessione con l'archivio condiviso si è interrotta"))) << lost.toStdString();
}
