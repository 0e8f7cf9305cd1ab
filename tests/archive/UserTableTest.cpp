// The users and the settings kept in a workbook's sheet Varie and on the
// shared archive's server answer alike; the server never gives a password back.

#include "archive/Database.h"
#include "archive/DatabaseArchive.h"
#include "archive/Settings.h"
#include "archive/UserTable.h"
#include "store/Layout.h"
#include "support/SharedArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quadrilo;
using testsupport::s;
namespace layout = store::layout;

namespace {

// Formatted into the access text as the login followed by dd/MM/yyyy hh:mm:ss, as in
// "admin08/12/2026 09:05:07".
const QDateTime kWhen(QDate(2026, 12, 8), QTime(9, 5, 7));

// Index 3 of a row's texts holds the login. The search is linear, and nullopt means no row has
// that login.
std::optional<long long> keyOf(archive::UserTable& users, const QString& login)
{
    for (const archive::UserRow& row : users.rows())
        if (row.texts.value(3) == login)
            return row.key;
    return std::nullopt;
}

// The first user is "admin" with the password "admin"; the users area's password is "area".
void expectUsersAndSettingsBehave(archive::UserTable& users, archive::Settings& settings)
{
    QString error;
    EXPECT_EQ(users.logins(), QStringList{s("admin")});
    // logIn has three answers: false for a known login with the wrong password, nullopt for an
    // unknown login, and true for a match.
    EXPECT_EQ(users.logIn(s("admin"), s("sbagliata"), kWhen, error), std::optional(false));
    EXPECT_EQ(users.logIn(s("nessuno"), s("admin"), kWhen, error), std::nullopt);
    EXPECT_EQ(users.logIn(s("admin"), s("admin"), kWhen, error), std::optional(true));
    // A successful logIn writes the access text at index 5 of the user's row.
    EXPECT_EQ(users.rows().front().texts.value(5), s("admin08/12/2026 09:05:07"));

    // The list is given as surname, name, login and password, without an id; the store assigns the
    // id.
    ASSERT_EQ(users.add({s("Rossi"), s("Mario"), s("mario"), s("segreta")}, error), archive::UserTable::Added::Yes) << error.toStdString();
    EXPECT_EQ(users.logins(), (QStringList{s("admin"), s("mario")}));
    const auto mario = keyOf(users, s("mario"));
    const auto admin = keyOf(users, s("admin"));
    ASSERT_TRUE(mario && admin);
    // The id given is 2, the one after admin's 1, and it leads the row's texts.
    EXPECT_EQ(users.rows().back().texts.mid(0, 4), (QStringList{s("2"), s("Rossi"), s("Mario"), s("mario")}));
    // A change may replace the login as well; the old login "mario" is then gone and "maria" logs
    // in with the new password.
    ASSERT_TRUE(users.change(*mario, {s("Rossi"), s("Maria"), s("maria"), s("nuova")}, error));
    EXPECT_EQ(users.logIn(s("maria"), s("nuova"), kWhen, error), std::optional(true));
    EXPECT_TRUE(users.othersCanLogIn(*admin));
    ASSERT_TRUE(users.remove(*mario, error));
    // With mario's row removed, no user other than admin is left who can log in.
    EXPECT_FALSE(users.othersCanLogIn(*admin)) << "admin is the last who can enter";

    EXPECT_TRUE(settings.isPassword(layout::kUsersPassword, s("area")));
    // The comparison is case-sensitive: "areA" does not match "area".
    EXPECT_FALSE(settings.isPassword(layout::kUsersPassword, s("areA")));
    ASSERT_TRUE(settings.setText(layout::kOwnerName, s("Comune di Forlì"), error));
    EXPECT_EQ(settings.text(layout::kOwnerName), s("Comune di Forlì"));
    ASSERT_TRUE(settings.setText(layout::kUsersPassword, s("nuova area"), error));
    EXPECT_TRUE(settings.isPassword(layout::kUsersPassword, s("nuova area")));
}

} // namespace

TEST(UserTable, AWorkbookAndTheSharedArchiveKeepUsersAndSettingsAlike)
{
    store::Workbook workbook = layout::createArchive(s("admin"), s("admin"));
    auto inWorkbook = archive::workbookSettings(workbook);
    QString error;
    // The workbook's users-area password is set to "area" first, because the helper checks that
    // password on both stores.
    ASSERT_TRUE(inWorkbook->setText(layout::kUsersPassword, s("area"), error));
    expectUsersAndSettingsBehave(*archive::workbookUserTable(workbook), *inWorkbook);

    testsupport::PrivatePostgres server;
    auto database = testsupport::newSharedArchive(server, s("admin"), s("admin"));
    ASSERT_TRUE(database);
    auto users = archive::sharedUserTable(*database);
    auto settings = archive::sharedSettings(*database);
    expectUsersAndSettingsBehave(*users, *settings);
    // The server answers with an empty text where the workbook would show the password.
    EXPECT_TRUE(users->rows().front().texts.value(4).isEmpty()) << "no password is shown";
    EXPECT_TRUE(settings->text(layout::kUsersPassword).isEmpty());
    // The empty password and the empty name go in together; only the password keeps its stored
    // value, as the next logIn shows.
    ASSERT_TRUE(users->change(*keyOf(*users, s("admin")), {s("Amministratore"), QString(), s("admin"), QString()}, error));
    EXPECT_EQ(users->logIn(s("admin"), s("admin"), kWhen, error), std::optional(true)) << "an empty password keeps the one kept";
}
