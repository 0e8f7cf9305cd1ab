#pragma once

// A connection to the shared archive's PostgreSQL server through libpq:
// statements with their parameters passed apart from the text (never
// spliced into it), results as texts, transactions, and the server's
// failures told in Italian.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quadrilo::archive {

class Rows {
public:
    Rows() = default;
    explicit Rows(pg_result* result);
    ~Rows();
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    int count() const;
    QString text(int row, int column) const;
    bool isNull(int row, int column) const;

private:
    pg_result* m_result = nullptr;
};

class Database {
public:
    // Connects to a libpq URI ("postgresql://host/db?user=…", or a key=value
    // string); nullopt with why in `error` when the server cannot be reached.
    static std::optional<Database> connect(const QString& uri, QString& error);
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one statement, $1… taking params; nullopt when it failed (see lastError()).
    std::optional<Rows> run(const char* sql, const QStringList& params = {});
    // A statement that only reads: outside a transaction, one that finds the
    // connection lost runs once more on a new one.
    std::optional<Rows> read(const char* sql, const QStringList& params = {});
    // Several statements without parameters (a schema).
    bool runScript(const char* sql);

    // A connection found lost is opened again before the next statement
    // outside a transaction: inside one, the statement fails, so that no
    // part of a transaction runs on its own.
    bool begin(const char* statement = "BEGIN");
    bool commit();
    void rollback();

    // Notifications of channel, sent by pg_notify in the transactions of
    // every connection, are kept for takeNotifications().
    bool listen(const char* channel);
    // The payloads arrived since the last call, oldest first; reads what
    // the socket holds without waiting. A connection found closed is
    // reopened before the next statement.
    QStringList takeNotifications();
    // The connection's socket, for a QSocketNotifier; -1 when it is closed.
    int socket() const;

    // What the last failure was, in Italian, with the server's own words.
    const QString& lastError() const { return m_error; }
    // The SQLSTATE of the last failure ("23505" for a duplicate key), "" for none.
    const QString& lastState() const { return m_state; }

private:
    explicit Database(pg_conn* connection) : m_connection(connection) {}
    bool failed(pg_result* result);
    // Reopens a lost connection, and listens again to what it listened to.
    void mendConnection();

    pg_conn* m_connection = nullptr;
    QString m_error;
    QString m_state;
    QStringList m_channels;
    bool m_inTransaction = false;
    bool m_lost = false;   // a failure without the server's word
};

// Texts that travel as one parameter, whatever they hold: a JSON array, taken
// apart by the server with json_array_elements_text, and back.
QString jsonArray(const QStringList& texts);
QStringList textsOfJsonArray(const QString& json);

} // namespace quadrilo::archive
