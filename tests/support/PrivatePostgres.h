#pragma once

// A PostgreSQL cluster of a test's own: initdb and pg_ctl in a temporary
// folder, reached only through a socket there (no TCP), stopped and removed
// at the end. As root it runs as the postgres user, which initdb requires.

#include <QString>
#include <QTemporaryDir>

namespace quadrilo::testsupport {

class PrivatePostgres {
public:
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // Empty when the server started; else why not.
    const QString& problem() const { return m_problem; }
    // A new empty database; its libpq URI, "" when it could not be made.
    QString createDatabase(const QString& name);
    // The server stopped at once, as by a crash or a lost network, and
    // started again.
    bool stop();
    bool start();

private:
    bool run(const QString& tool, const QStringList& arguments);
    void watchOverTheServer(const QString& data);

    QTemporaryDir m_folder;
    QString m_bin;
    QString m_problem;
    bool m_started = false;
    int m_watchman = 0;     // its process id
    int m_watchHand = -1;   // the pipe's end it waits on
};

} // namespace quadrilo::testsupport
