// The register's list on the shared archive, with another workstation at work.

#include "register/SharedRegisterList.h"
#include "support/PrivatePostgres.h"
#include "support/WindowTestSupport.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace quadrilo;
using quadrilo::testsupport::s;
using quadrilo::testsupport::withinASecond;

namespace {

// Builds the fields of a record with only the correspondent and the subject set, each in the slot
// its Field value gives; every other slot keeps its default.
archive::Fields fieldsOf(const QString& correspondent, const QString& subject)
{
    archive::Fields fields;
    fields[static_cast<std::size_t>(archive::Field::Correspondent)] = correspondent;
    fields[static_cast<std::size_t>(archive::Field::Subject)] = subject;
    return fields;
}

} // namespace

// What another workstation registers shows at the end within a second, what
// it changes shows in place; the choice and the search are kept.
TEST(SharedRegisterList, AnotherWorkstationShowsWithinASecond)
{
    // The server belongs to this test alone; if it could not start, problem() says why and the
    // test stops here.
    testsupport::PrivatePostgres server;
    ASSERT_TRUE(server.problem().isEmpty()) << server.problem().toStdString();
    const QString uri = server.createDatabase(s("ufficio"));
    QString problem;
    auto mine = archive::Database::connect(uri, problem);
    auto theirs = archive::Database::connect(uri, problem);
    // Two connections to one database stand for two workstations. The archive is created through
    // theirs, and every record below is registered through it too, so mine learns of each one only
    // from the server.
    ASSERT_TRUE(mine && theirs && archive::DatabaseArchive::create(*theirs, s("mario"), s("segreta"), s("area"), problem))
        << problem.toStdString();
    archive::DatabaseArchive there(*theirs);
    const QDateTime when(QDate(2026, 12, 8), QTime(9, 0));
    // Registers an Entrata record for the other workstation, as luca at a fixed time, and answers
    // only whether it succeeded; a failure's text lands in problem.
    const auto registered = [&](const QString& correspondent, const QString& subject) {
        return there.registerProtocol(archive::RegisterKind::Entrata, fieldsOf(correspondent, subject), s("luca"), when, problem).has_value();
    };
    ASSERT_TRUE(registered(s("Comune di Forlì"), s("Domanda 1")) && registered(s("Ditta Alfa"), s("Fattura")) && registered(s("Studio"), s("Parere")));

    // The model reads through mine, the connection that never writes in this test.
    protocol::SharedRegisterListModel model(*mine);
    QTreeView view;
    view.setModel(&model);
    // Row 1 is chosen before any change arrives, so later checks can tell whether incoming rows
    // move the choice.
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), s("N.Prot."));
    EXPECT_EQ(model.data(model.index(0, 5), Qt::DisplayRole).toString(), s("Comune di Forlì"));
    // The date 8 December 2026 reads day first, as 08/12/2026.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), s("08/12/2026"));

    ASSERT_TRUE(registered(s("Regione"), s("Nuova circolare")));
    EXPECT_TRUE(withinASecond([&] { return model.rowCount() == 4; })) << "another workstation's record, within a second";
    // The fourth record takes row 3, at the end, which leaves the chosen row 1 where it was.
    EXPECT_EQ(model.data(model.index(3, 6), Qt::DisplayRole).toString(), s("Nuova circolare"));
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().front().row(), 1) << "the choice stays";

    const archive::Protocol first = *model.protocolAt(0);
    // The record shown first is cancelled through the other workstation. The list must then show
    // its number followed by ANNULLATO, struck out.
    ASSERT_TRUE(there.cancelProtocol(first, s("doppione"), s("luca"), when, problem)) << problem.toStdString();
    EXPECT_TRUE(withinASecond([&] { return model.data(model.index(0, 0), Qt::DisplayRole).toString() == s("1 ANNULLATO"); }))
        << model.data(model.index(0, 0), Qt::DisplayRole).toString().toStdString();
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().strikeOut());

    archive::ProtocolQuery forli;
    forli.words = QStringList{s("forli")};
    // The unaccented, lower-case word forli must match Comune di Forlì; of the four records only
    // that one stays.
    model.setQuery(forli);
    EXPECT_EQ(model.rowCount(), 1);
    // Only the second of the two new records matches the search, so the count goes from 1 to 2,
    // not 3.
    ASSERT_TRUE(registered(s("Altro"), s("Non c'entra")) && registered(s("Comune di Forlì"), s("Domanda 2")));
    EXPECT_TRUE(withinASecond([&] { return model.rowCount() == 2; })) << "the search kept, its new answer added";
    EXPECT_EQ(model.data(model.index(1, 6), Qt::DisplayRole).toString(), s("Domanda 2"));

    // The notice read by another statement of this desk before the list heard it.
    ASSERT_TRUE(registered(s("Comune di Forlì"), s("Domanda 2 bis")));
    // The pause lets the registration reach this desk before a query of its own runs on mine. The
    // list must still pick up the third match: Domanda 1, 2 and 2 bis.
    QThread::msleep(50);
    ASSERT_TRUE(archive::DatabaseArchive(*mine).counter(archive::RegisterKind::Entrata));
    EXPECT_TRUE(withinASecond([&] { return model.rowCount() == 3; })) << "a notice taken by another statement";

    // The server lost and back: the list finds it again by itself.
    ASSERT_TRUE(server.stop());
    // Events are handled for up to 50 ms while the server is down, so the model can meet the lost
    // connection before the server comes back.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(registered(s("Comune di Forlì"), s("Domanda 3"))) << problem.toStdString();
    // The limit is raised here to 5000 ms so the model has time to reconnect; Domanda 3 brings the
    // count to 4.
    EXPECT_TRUE(withinASecond([&] { return model.rowCount() == 4; }, 5000)) << "back within the retry's seconds";
}
