#include "support/PrivatePostgres.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

namespace quadrilo::testsupport {

namespace {

constexpr int kPort = 5432;   // names the socket file only

// Debian keeps the server's tools beside the version.
QString serverBin()
{
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*version);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

} // namespace

PrivatePostgres::PrivatePostgres() : m_folder(QStringLiteral("/tmp/quadrilo-pg-XXXXXX")), m_bin(serverBin())
{
    if (m_bin.isEmpty() || !m_folder.isValid()) {
        m_problem = QStringLiteral("PostgreSQL non è installato (scripts/setup-debian.sh --test installa postgresql)");
        return;
    }
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(m_folder.path().toLocal8Bit().constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
            m_problem = QStringLiteral("manca l'utente postgres");
            return;
        }
    }
    const QString data = m_folder.filePath(QStringLiteral("data"));
    if (!run(QStringLiteral("initdb"), {QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
                                         QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync"), QStringLiteral("-D"), data}))
        return;
    start();
}

PrivatePostgres::~PrivatePostgres() { stop(); }

bool PrivatePostgres::start()
{
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2 -c fsync=off").arg(m_folder.path()).arg(kPort);
    m_started = run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-o"), options,
                                               QStringLiteral("-l"), m_folder.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                                               QStringLiteral("start")});
    return m_started;
}

bool PrivatePostgres::stop()
{
    if (!m_started)
        return true;
    m_started = !run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    return !m_started;
}

bool PrivatePostgres::run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    QString program = m_bin + QLatin1Char('/') + tool;
    QStringList args = arguments;
    if (::geteuid() == 0) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args;
        program = QStringLiteral("runuser");
    }
    process.setWorkingDirectory(m_folder.path());
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_problem = QStringLiteral("%1 non riesce: %2").arg(tool, QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput()));
        return false;
    }
    return true;
}

QString PrivatePostgres::createDatabase(const QString& name)
{
    if (!m_started || !run(QStringLiteral("createdb"), {QStringLiteral("-h"), m_folder.path(), QStringLiteral("-p"), QString::number(kPort),
                                                        QStringLiteral("-U"), QStringLiteral("postgres"), name}))
        return {};
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=postgres").arg(name, m_folder.path()).arg(kPort);
}

} // namespace quadrilo::testsupport
