/*
 * Turns the program's arguments into a CommandLine and decides from it where data lives: a folder
 * holding Protocollo.xls, or a PostgreSQL address that is remembered between runs without its
 * password. parseCommandLine runs first, and sharedArchiveAddress and programFolder then read its
 * result. usageText and versionText give the text shown for --help and --version.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace quadrilo {

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    // Index 0 is the program itself. Parsing stops at the first error, leaving later arguments
    // unread.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--cartella")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                line.error = QStringLiteral("Manca la cartella dopo --cartella.");
                break;
            }
            // Made absolute against the current directory at parse time, so a later directory
            // change does not move it.
            line.folder = QDir(arguments[++i]).absolutePath();
        } else if (argument == QLatin1String("--database")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].trimmed().isEmpty()) {
                line.error = QStringLiteral("Manca l'indirizzo dell'archivio condiviso dopo --database.");
                break;
            }
            line.database = arguments[++i].trimmed();
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.showUsage = true;
        } else if (argument == QLatin1String("--version")) {
            line.showVersion = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            line.error = QStringLiteral("Opzione sconosciuta: %1").arg(argument);
            break;
        } else {
            // A saved message; its path is made absolute but not checked to exist.
            line.messages << QFileInfo(argument).absoluteFilePath();
        }
    }
    // Checked only when parsing raised no error, so an earlier error message is kept.
    if (line.error.isEmpty() && !line.folder.isEmpty() && !line.database.isEmpty())
        line.error = QStringLiteral("--cartella e --database non vanno insieme: il programma lavora su Protocollo.xls o sull'archivio condiviso.");
    return line;
}

QString sharedArchiveAddress(const CommandLine& line, QString& remembered)
{
    // The given address is used whole for this run, while only its password-free form is stored in
    // remembered; --cartella clears the stored one, and with neither option the stored address,
    // possibly empty, is returned.
    if (!line.database.isEmpty()) {
        remembered = withoutPassword(line.database);
        return line.database;
    }
    if (!line.folder.isEmpty())
        remembered.clear();
    return remembered;
}

QString withoutPassword(const QString& address)
{
    if (address.contains(QLatin1String("://"))) {
        QUrl url(address);
        url.setPassword({});
        QUrlQuery query(url);
        query.removeAllQueryItems(QStringLiteral("password"));
        url.setQuery(query);
        return url.toString();
    }
    // key=value pairs: the password's pair left out.
    static const QRegularExpression password(QStringLiteral(R"((^|\s)password\s*=\s*('([^'\\]|\\.)*'|\S*))"));
    // The leading (^|\s) leaves keys that merely end in password alone; quoted values may hold
    // spaces and backslash escapes, so host=server password='a b' user=u becomes host=server
    // user=u once simplified() closes the gap.
    return QString(address).remove(password).simplified();
}

bool isInstalledLocation(const QString& executableFolder)
{
    const QString folder = QDir::cleanPath(QFileInfo(executableFolder).absoluteFilePath());
    // Matched as whole path components: /usr/local/bin counts, /usrx does not.
    static const char* const systemPrefixes[] = {"/usr", "/opt", "/bin", "/sbin", "/snap", "/app", "/nix"};
    for (const char* prefix : systemPrefixes) {
        const QString p = QString::fromLatin1(prefix);
        if (folder == p || folder.startsWith(p + QLatin1Char('/')))
            return true;
    }
    // Outside those prefixes, a folder that cannot be written to also counts as installed.
    return !QFileInfo(folder).isWritable();
}

// An explicit folder wins; otherwise a writable folder outside the system prefixes is used in
// place, and only an installed program gets Documents/Quadrilo, with the second member true.
ProgramFolder programFolder(const CommandLine& line, const QString& executableFolder, const QString& documentsFolder)
{
    if (!line.folder.isEmpty())
        return {line.folder, false};
    if (!isInstalledLocation(executableFolder))
        return {QDir(executableFolder).absolutePath(), false};
    return {QDir(documentsFolder).absoluteFilePath(QStringLiteral("Quadrilo")), true};
}

QString usageText()
{
    return QStringLiteral("Uso: quadrilo [--cartella CARTELLA | --database URI] [MESSAGGIO.eml...]\n"
                          "  --cartella CARTELLA  la cartella di Protocollo.xls e Prot\n"
                          "                       (se manca: quella del programma, oppure, per il\n"
                          "                       programma installato, Documenti/Quadrilo)\n"
                          "  --database URI       l'archivio condiviso su PostgreSQL, per esempio\n"
                          "                       postgresql://server/protocollo?user=mario (la\n"
                          "                       password in ~/.pgpass); ricordato per gli avvii\n"
                          "                       successivi, finché non si dà --cartella\n"
                          "  MESSAGGIO.eml        messaggi di posta o PEC salvati, da protocollare in\n"
                          "                       Entrata dopo l'accesso, uno dopo l'altro\n"
                          "  --help               mostra questo aiuto\n"
                          "  --version            mostra la versione\n");
}

QString versionText()
{
    // QUADRILO_VERSION must expand to a string literal, since it is joined to the others at
    // compile time.
    return QStringLiteral("Quadrilo " QUADRILO_VERSION "\n");
}

} // namespace quadrilo
