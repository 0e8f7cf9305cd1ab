/*
 * Runs a private PostgreSQL server for one test, inside a temporary folder that it owns. The
 * constructor finds the newest server tools, prepares the folder (handing it to the postgres user
 * when running as root), spawns a watchman shell, runs initdb and then starts the server. Every
 * tool goes through run(), which adds runuser when running as root and stores any failure text in
 * m_problem. start() and stop() set m_started, and createDatabase() works only while it is true.
 * The destructor stops the server and then releases the watchman by closing its pipe.
 */
#include "support/PrivatePostgres.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn needs this to give the watchman the current environment.
extern char** environ;

namespace quadrilo::testsupport {

namespace {

constexpr int kPort = 5432;   // names the socket file only

// Debian keeps the server's tools beside the version.
QString serverBin()
{
    // Lists only real subfolders, sorted by name; the loop walks them from the last name back and
    // takes the first one that has an initdb.
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*version);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    // An empty result makes the constructor report PostgreSQL as not installed.
    return {};
}

} // namespace

PrivatePostgres::PrivatePostgres() : m_folder(QStringLiteral("/tmp/quadrilo-pg-XXXXXX")), m_bin(serverBin())
{
    // A missing server and a temporary folder that could not be made give the same message, and
    // nothing further is attempted.
    if (m_bin.isEmpty() || !m_folder.isValid()) {
        m_problem = QStringLiteral("PostgreSQL non è installato (scripts/setup-debian.sh --test installa postgresql)");
        return;
    }
    // initdb and the server run as postgres when this process is root, so that user must own the
    // folder before it can create data there.
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(m_folder.path().toLocal8Bit().constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
            m_problem = QStringLiteral("manca l'utente postgres");
            return;
        }
    }
    const QString data = m_folder.filePath(QStringLiteral("data"));
    // Spawned before initdb, so a crash during initdb or start still leads to the server being
    // stopped and the folder being removed.
    watchOverTheServer(data);
    // Trust authentication and the postgres superuser let later tools connect with no password;
    // --no-sync skips flushing to disk. On failure run() has already filled m_problem, and
    // m_started stays false.
    if (!run(QStringLiteral("initdb"), {QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
                                         QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync"), QStringLiteral("-D"), data}))
        return;
    // A failed start is not checked here; it shows through problem().
    start();
}

PrivatePostgres::~PrivatePostgres()
{
    // Stops the server first through pg_ctl; closing the pipe then ends the watchman's read, and
    // waitpid waits until its stop and rm -rf have finished.
    stop();
    if (m_watchman > 0) {
        ::close(m_watchHand);
        ::waitpid(m_watchman, nullptr, 0);
    }
}

// A test that crashes runs no destructor: a watchman stops its server and
// removes the folder once this process has ended, however it ended. It
// waits for the end of a pipe that only this process holds.
void PrivatePostgres::watchOverTheServer(const QString& data)
{
    int ends[2];
    // O_CLOEXEC keeps the write end out of every program started later, including the server. If
    // any of them inherited it, the read would not end when this process dies. If the pipe cannot
    // be made, there is no watchman.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const QString stopServer = (::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString()) + m_bin
        + QStringLiteral("/pg_ctl -D '%1' -m immediate -w stop").arg(data);
    // "read _" blocks until every write end is closed, which happens at the latest when this
    // process ends. The shell then stops the server at once and deletes the folder.
    QByteArray script = QStringLiteral("read _; %1; rm -rf '%2'").arg(stopServer, m_folder.path()).toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end becomes the shell's stdin. Its output and errors go to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char shell[] = "sh";
    char option[] = "-c";
    char* arguments[] = {shell, option, script.data(), nullptr};
    if (posix_spawn(&m_watchman, "/bin/sh", &actions, nullptr, arguments, environ) != 0)
        m_watchman = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (m_watchman > 0)
        m_watchHand = ends[1];
    else
        ::close(ends[1]);
}

bool PrivatePostgres::start()
{
    // With listen_addresses empty the server opens no TCP port, so the port number only forms the
    // socket name in the folder, e.g. .s.PGSQL.5432.
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2 -c fsync=off").arg(m_folder.path()).arg(kPort);
    // -w makes pg_ctl wait until the server accepts connections; the server's log goes to
    // server.log in the folder.
    m_started = run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-o"), options,
                                               QStringLiteral("-l"), m_folder.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                                               QStringLiteral("start")});
    return m_started;
}

bool PrivatePostgres::stop()
{
    // A server that is not running counts as stopped.
    if (!m_started)
        return true;
    // Immediate mode drops the server as a crash would. If pg_ctl fails, m_started stays true, so
    // a later stop() tries again.
    m_started = !run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    return !m_started;
}

bool PrivatePostgres::run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    QString program = m_bin + QLatin1Char('/') + tool;
    QStringList args = arguments;
    // As root the call becomes "runuser -u postgres -- <bin>/<tool> args…".
    if (::geteuid() == 0) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args;
        program = QStringLiteral("runuser");
    }
    process.setWorkingDirectory(m_folder.path());
    process.start(program, args);
    // Failure covers a run longer than 60 seconds, a crash and a non-zero exit. The message holds
    // stderr followed by stdout.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_problem = QStringLiteral("%1 non riesce: %2").arg(tool, QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput()));
        return false;
    }
    return true;
}

QString PrivatePostgres::createDatabase(const QString& name)
{
    // createdb reaches the server through the socket folder given as -h.
    if (!m_started || !run(QStringLiteral("createdb"), {QStringLiteral("-h"), m_folder.path(), QStringLiteral("-p"), QString::number(kPort),
                                                        QStringLiteral("-U"), QStringLiteral("postgres"), name}))
        return {};
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=postgres").arg(name, m_folder.path()).arg(kPort);
}

} // namespace quadrilo::testsupport
