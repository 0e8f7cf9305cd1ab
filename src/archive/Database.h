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
    // Several statements without parameters (a schema).
    bool runScript(const char* sql);

    bool begin() { return runScript("BEGIN"); }
    bool commit() { return runScript("COMMIT"); }
    void rollback() { runScript("ROLLBACK"); }

    // What the last failure was, in Italian, with the server's own words.
    const QString& lastError() const { return m_error; }
    // The SQLSTATE of the last failure ("23505" for a duplicate key), "" for none.
    const QString& lastState() const { return m_state; }

private:
    explicit Database(pg_conn* connection) : m_connection(connection) {}
    bool failed(pg_result* result);

    pg_conn* m_connection = nullptr;
    QString m_error;
    QString m_state;
};

// Texts that travel as one parameter, whatever they hold: a JSON array, taken
// apart by the server with json_array_elements_text, and back.
QString jsonArray(const QStringList& texts);
QStringList textsOfJsonArray(const QString& json);

} // namespace quadrilo::archive
