/*
 * Wraps a libpq connection and its results. Rows owns one pg_result and frees it with PQclear;
 * Database owns the pg_conn, runs statements with parameters through PQexecParams and scripts
 * through PQexec, and sends every result through failed(), which records the Italian message, the
 * SQLSTATE and whether the connection is lost. Before each statement mendConnection reopens a lost
 * connection and repeats its LISTENs, but not inside a transaction opened by begin, so that no
 * part of one runs on a new connection. read adds a single retry for statements outside a
 * transaction.
 */
#include "archive/Database.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <libpq-fe.h>

#include <utility>

namespace quadrilo::archive {

Rows::Rows(pg_result* result) : m_result(result) {}
Rows::~Rows() { PQclear(m_result); }
// The moved-from Rows keeps a null result, which its destructor hands to PQclear, where a null
// pointer does nothing.
Rows::Rows(Rows&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
Rows& Rows::operator=(Rows&& other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

// A null result, default or moved-from, reads as empty: count 0, every text "", every cell null.
int Rows::count() const { return m_result ? PQntuples(m_result) : 0; }

QString Rows::text(int row, int column) const
{
    // A row or column past the result gives "" instead of reaching PQgetvalue.
    if (!m_result || row >= PQntuples(m_result) || column >= PQnfields(m_result))
        return {};
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

bool Rows::isNull(int row, int column) const { return !m_result || PQgetisnull(m_result, row, column); }

std::optional<Database> Database::connect(const QString& uri, QString& error)
{
    // Ten seconds for a server that does not answer, unless the address
    // says otherwise; over TCP, a server gone silent mid-statement is given
    // up after as long (unacknowledged data, then keepalives), instead of
    // the system's quarter of an hour.
    const QByteArray address = uri.toUtf8();
    const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "dbname", nullptr};
    const char* values[] = {"10", "10000", "1", "10", "3", "3", address.constData(), nullptr};
    // With expand_dbname set to 1, the dbname value is read as a whole URI or key=value string,
    // and settings it carries override the timeouts listed before it.
    pg_conn* connection = PQconnectdbParams(keywords, values, 1);
    // A password the server asked for: none in the password file, or the wrong one.
    if (connection && PQstatus(connection) != CONNECTION_OK && PQconnectionUsedPassword(connection)) {
        error = PQconnectionNeedsPassword(connection)
            ? QStringLiteral("Il server dell'archivio condiviso chiede una password: va scritta nel file delle password di "
                             "PostgreSQL (~/.pgpass, o quello indicato da PGPASSFILE), come fa il primo avvio con "
                             "\"Collegarsi a un archivio condiviso\".")
            : QStringLiteral("Il server dell'archivio condiviso ha rifiutato la password: va corretta nel file delle password di "
                             "PostgreSQL (~/.pgpass, o quello indicato da PGPASSFILE).");
        PQfinish(connection);
        return std::nullopt;
    }
    // Any other failure to connect, including a null connection when libpq could not allocate one.
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        // libpq's own words, in English, follow for whoever looks after the server.
        error = QStringLiteral("Non è possibile collegarsi all'archivio condiviso: il server non risponde, oppure il database o "
                               "l'utente indicati non ci sono o l'indirizzo è sbagliato (%1)")
                    .arg(connection ? QString::fromUtf8(PQerrorMessage(connection)).simplified() : QStringLiteral("memoria esaurita"));
        PQfinish(connection);
        return std::nullopt;
    }
    // Every text crosses as UTF-8, matching toUtf8 and fromUtf8 on this side.
    PQsetClientEncoding(connection, "UTF8");
    return Database(connection);
}

Database::~Database() { PQfinish(m_connection); }
Database::Database(Database&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)), m_error(std::move(other.m_error)), m_state(std::move(other.m_state)),
      m_channels(std::move(other.m_channels)), m_inTransaction(other.m_inTransaction), m_lost(other.m_lost)
{
}
Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        PQfinish(m_connection);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_error = std::move(other.m_error);
        m_state = std::move(other.m_state);
        m_channels = std::move(other.m_channels);
        m_inTransaction = other.m_inTransaction;
        m_lost = other.m_lost;
    }
    return *this;
}

void Database::mendConnection()
{
    // Nothing is done inside a transaction, so a statement there fails on the dead connection
    // instead of running alone on a new one; nothing is done either when the connection is
    // healthy.
    if (m_inTransaction || (!m_lost && PQstatus(m_connection) == CONNECTION_OK))
        return;
    // PQreset reconnects with the same parameters; when the server is still gone, m_lost stays set
    // and the next statement tries again.
    PQreset(m_connection);
    if (PQstatus(m_connection) != CONNECTION_OK)
        return;
    m_lost = false;
    PQsetClientEncoding(m_connection, "UTF8");
    // The LISTEN results are freed without being checked.
    for (const QString& channel : m_channels)
        PQclear(PQexec(m_connection, ("LISTEN " + channel.toUtf8()).constData()));
}

bool Database::begin(const char* statement)
{
    if (!runScript(statement))
        return false;
    // Set only after BEGIN succeeded, so a failed begin leaves mendConnection free to reopen
    // before the next statement.
    m_inTransaction = true;
    return true;
}

bool Database::commit()
{
    // Cleared before COMMIT runs, so a failed COMMIT leaves the object outside a transaction;
    // callers then call rollback, which skips ROLLBACK on a lost connection.
    m_inTransaction = false;
    return runScript("COMMIT");
}

void Database::rollback()
{
    m_inTransaction = false;
    // A lost connection took its transaction with it.
    if (!m_lost && PQstatus(m_connection) == CONNECTION_OK)
        runScript("ROLLBACK");
}

bool Database::listen(const char* channel)
{
    if (!runScript((QByteArray("LISTEN ") + channel).constData()))
        return false;
    // Only a channel whose LISTEN succeeded is remembered for mendConnection to renew.
    m_channels.append(QString::fromUtf8(channel));
    return true;
}

QStringList Database::takeNotifications()
{
    QStringList payloads;
    // PQconsumeInput reads what the socket holds without blocking and returns 0 when the
    // connection broke; an empty list otherwise means nothing arrived.
    if (!PQconsumeInput(m_connection)) {
        m_lost = true;   // mended before the next statement
        return payloads;
    }
    // Each notification is freed with PQfreemem once its payload is copied.
    while (pgNotify* notice = PQnotifies(m_connection)) {
        payloads.append(QString::fromUtf8(notice->extra));
        PQfreemem(notice);
    }
    return payloads;
}

int Database::socket() const { return PQsocket(m_connection); }

bool Database::failed(pg_result* result)
{
    // A null result, which libpq gives when it could not build one, counts as a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    // Success clears the message and the state, so lastError and lastState describe the latest
    // statement run through run or runScript.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        m_error.clear();
        m_state.clear();
        return false;
    }
    m_state = result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    const QString said = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection)).simplified();
    // What the server refuses comes with its SQLSTATE; a failure without one
    // is libpq's own: the connection is gone.
    m_lost = m_state.isEmpty() || PQstatus(m_connection) != CONNECTION_OK;
    m_error = m_lost ? QStringLiteral("La connessione con l'archivio condiviso si è interrotta: %1").arg(said)
                     : QStringLiteral("L'archivio condiviso ha rifiutato l'operazione: %1").arg(said);
    // The failed result is freed here; callers get nullopt or false, never the result itself.
    PQclear(result);
    return true;
}

std::optional<Rows> Database::run(const char* sql, const QStringList& params)
{
    // The UTF-8 texts stay alive in values until PQexecParams has run, since pointers holds only
    // their addresses.
    std::vector<QByteArray> values;
    values.reserve(static_cast<std::size_t>(params.size()));
    std::vector<const char*> pointers;
    for (const QString& param : params) {
        values.push_back(param.toUtf8());
        pointers.push_back(values.back().constData());   // an empty text, never NULL
    }
    mendConnection();
    // No parameter types are given, so the server infers them, and the last argument 0 asks for
    // the result as text.
    pg_result* result = PQexecParams(m_connection, sql, static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr, nullptr, 0);
    if (failed(result))
        return std::nullopt;
    return Rows(result);
}

std::optional<Rows> Database::read(const char* sql, const QStringList& params)
{
    auto rows = run(sql, params);
    // Retried once, only when the failure was a lost connection outside a transaction; the retry's
    // mendConnection reopens first. A refusal by the server is not retried.
    if (!rows && m_lost && !m_inTransaction)
        rows = run(sql, params);
    return rows;
}

bool Database::runScript(const char* sql)
{
    mendConnection();
    // PQexec runs several semicolon-separated statements in one call, but takes no parameters.
    pg_result* result = PQexec(m_connection, sql);
    if (failed(result))
        return false;
    PQclear(result);
    return true;
}

QString jsonArray(const QStringList& texts)
{
    // Compact JSON, such as ["a","b\"c"], so any character of a text, quotes included, survives as
    // one parameter.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QStringList textsOfJsonArray(const QString& json)
{
    // Malformed JSON or a document that is not an array gives an empty list; an element that is
    // not a string becomes "".
    QStringList texts;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
        texts.append(value.toString());
    return texts;
}

} // namespace quadrilo::archive
