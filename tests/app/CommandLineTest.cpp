#include "support/TestSupport.h"
#include "app/CommandLine.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quadrilo;

namespace {

using quadrilo::testsupport::s;
using quadrilo::testsupport::TempDir;

} // namespace

TEST(CommandLine, TheProgramFolderIsCartellaOrTheExecutablesOwnOrTheUsersDocuments)
{
    TempDir own;
    const QString documents = s("/home/anna/Documenti");
    EXPECT_EQ(programFolder(parseCommandLine({s("quadrilo")}), own.path(), documents).path, own.path());
    EXPECT_FALSE(programFolder(parseCommandLine({s("quadrilo")}), own.path(), documents).perUser);

    // Installed: nothing is ever created beside the executable.
    for (const char* installed : {"/usr/bin", "/usr/local/bin", "/opt/quadrilo/bin"}) {
        const ProgramFolder folder = programFolder(parseCommandLine({s("quadrilo")}), s(installed), documents);
        EXPECT_EQ(folder.path, s("/home/anna/Documenti/Quadrilo")) << installed;
        EXPECT_TRUE(folder.perUser);
    }
    const CommandLine given = parseCommandLine({s("quadrilo"), s("--cartella"), s("/srv/ufficio")});
    EXPECT_EQ(programFolder(given, s("/usr/bin"), documents).path, s("/srv/ufficio"));
    EXPECT_FALSE(programFolder(given, s("/usr/bin"), documents).perUser);
    const CommandLine relative = parseCommandLine({s("quadrilo"), s("--cartella"), s("demo")});
    EXPECT_EQ(relative.folder, QDir::current().absoluteFilePath(s("demo")));
    EXPECT_TRUE(relative.error.isEmpty());
}

TEST(CommandLine, BadOptionsAreNamedAndHelpAndVersionAreKnown)
{
    EXPECT_EQ(parseCommandLine({s("quadrilo"), s("--cartella")}).error, s("Manca la cartella dopo --cartella."));
    EXPECT_EQ(parseCommandLine({s("quadrilo"), s("--folder"), s("x")}).error, s("Opzione sconosciuta: --folder"));
    EXPECT_TRUE(parseCommandLine({s("quadrilo"), s("--help")}).showUsage);
    EXPECT_TRUE(parseCommandLine({s("quadrilo"), s("--version")}).showVersion);
    EXPECT_TRUE(usageText().startsWith(s("Uso: quadrilo [--cartella CARTELLA | --database URI] [MESSAGGIO.eml...]")));
    // "Apri con Quadrilo": the files after the options are messages to register.
    const CommandLine opened = parseCommandLine({s("quadrilo"), s("--cartella"), s("/srv/ufficio"), s("posta.eml"), s("/tmp/pec.eml")});
    EXPECT_TRUE(opened.error.isEmpty());
    EXPECT_EQ(opened.messages, (QStringList{QDir::current().absoluteFilePath(s("posta.eml")), s("/tmp/pec.eml")}));
}

// --database names the shared archive and is remembered without its
// password; --cartella goes back to the workbook and forgets it.
TEST(CommandLine, TheSharedArchiveIsChosenRememberedAndForgotten)
{
    const QString uri = s("postgresql://mario:segreta@server/protocollo?sslmode=require&password=altra");
    const CommandLine chosen = parseCommandLine({s("quadrilo"), s("--database"), uri});
    ASSERT_TRUE(chosen.error.isEmpty());
    QString remembered;
    EXPECT_EQ(sharedArchiveAddress(chosen, remembered), uri);
    EXPECT_EQ(remembered, s("postgresql://mario@server/protocollo?sslmode=require"));
    EXPECT_EQ(sharedArchiveAddress(parseCommandLine({s("quadrilo")}), remembered), remembered) << "the next start";
    EXPECT_EQ(sharedArchiveAddress(parseCommandLine({s("quadrilo"), s("--cartella"), s("/srv/ufficio")}), remembered), QString());
    EXPECT_TRUE(remembered.isEmpty());
    EXPECT_EQ(withoutPassword(s("host=server dbname=protocollo password='a b' user=mario")), s("host=server dbname=protocollo user=mario"));

    EXPECT_EQ(parseCommandLine({s("quadrilo"), s("--database")}).error, s("Manca l'indirizzo dell'archivio condiviso dopo --database."));
    EXPECT_EQ(parseCommandLine({s("quadrilo"), s("--database"), uri, s("--cartella"), s("/srv")}).error,
              s("--cartella e --database non vanno insieme: il programma lavora su Protocollo.xls o sull'archivio condiviso."));
}
