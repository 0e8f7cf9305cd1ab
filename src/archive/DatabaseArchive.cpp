#include "archive/DatabaseArchive.h"

#include "archive/LegalRegister.h"

#include <QDate>
#include <QRandomGenerator>

#include <nettle/pbkdf2.h>

#include <algorithm>
#include <array>

namespace quadrilo::archive {

namespace {

// Texts are kept as the register shows them, so that every record of a
// workbook survives the move; the number and the day beside them, when they
// are one, keep the numbering unique.
constexpr const char* kSchema = R"sql(
CREATE TABLE quadrilo_archive (version integer NOT NULL);
INSERT INTO quadrilo_archive VALUES (2);
CREATE TABLE settings (name text PRIMARY KEY, value text NOT NULL);
CREATE TABLE counters (
    register text PRIMARY KEY CHECK (register IN ('Entrata', 'Uscita')),
    last_number bigint NOT NULL DEFAULT 0,
    year integer
);
INSERT INTO counters (register) VALUES ('Entrata'), ('Uscita');
CREATE TABLE protocols (
    id bigserial PRIMARY KEY,
    register text NOT NULL CHECK (register IN ('Entrata', 'Uscita')),
    row integer NOT NULL,
    number_text text NOT NULL,
    date_text text NOT NULL,
    number bigint,
    registered date,
    correspondence_type text NOT NULL DEFAULT '',
    document_type text NOT NULL DEFAULT '',
    document_date text NOT NULL DEFAULT '',
    correspondent text NOT NULL DEFAULT '',
    subject text NOT NULL DEFAULT '',
    note text NOT NULL DEFAULT '',
    attachments text NOT NULL DEFAULT '',
    sector text NOT NULL DEFAULT '',
    assignee text NOT NULL DEFAULT '',
    cancelled_when text,
    cancelled_by text,
    cancelled_reason text,
    fingerprint text NOT NULL DEFAULT '',
    version integer NOT NULL DEFAULT 1
);
CREATE INDEX protocols_identity ON protocols (register, (extract(year FROM registered)), number);
CREATE UNIQUE INDEX protocols_row ON protocols (register, row);
CREATE TABLE history (position bigserial PRIMARY KEY, texts text[] NOT NULL, fingerprint text NOT NULL);
CREATE TABLE users (
    id bigserial PRIMARY KEY,
    row integer UNIQUE,
    user_id text NOT NULL DEFAULT '',
    surname text NOT NULL DEFAULT '',
    first_name text NOT NULL DEFAULT '',
    name text NOT NULL,
    password_hash text NOT NULL,
    access text NOT NULL DEFAULT ''
);
CREATE TABLE contacts (id bigserial PRIMARY KEY, row integer NOT NULL UNIQUE, texts text[] NOT NULL);
CREATE TABLE lists (list integer NOT NULL, position integer NOT NULL, value text NOT NULL, PRIMARY KEY (list, position));
CREATE TABLE attachments (name text PRIMARY KEY, content bytea NOT NULL);
-- Cells of a workbook brought in that its records and settings do not say as
-- they were (another kind, a sheet of the office's own): the cell as it was,
-- and what the records wrote there then.
CREATE TABLE workbook_cells (
    sheet text NOT NULL,
    row integer NOT NULL,
    col integer NOT NULL,
    value text NOT NULL,
    written text NOT NULL,
    PRIMARY KEY (sheet, row, col)
);
)sql";

// Every writer takes it first, for the length of its transaction.
constexpr const char* kWriterLock = "SELECT pg_advisory_xact_lock(4505)";

constexpr const char* kProtocolColumns =
    "id, number_text, date_text, correspondence_type, document_type, document_date, correspondent, subject, "
    "note, attachments, sector, assignee, cancelled_when, cancelled_by, cancelled_reason, fingerprint";

constexpr unsigned kHashIterations = 200000;
const QString kNoArchive = QStringLiteral("Il database non contiene un archivio di Quadrilo: lo si crea con "
                                          "quadrilo-archivio crea-database, o vi si porta un archivio con porta-su-database.");

Protocol protocolFrom(const Rows& rows, int row, RegisterKind kind)
{
    Protocol record;
    record.id = RecordId{kind, rows.text(row, 0).toLongLong()};
    for (std::size_t i = 0; i < kFieldCount; ++i)
        record.fields[i] = rows.text(row, static_cast<int>(i) + 1);
    if (!rows.isNull(row, 12))
        record.cancellation = Cancellation{rows.text(row, 12), rows.text(row, 13), rows.text(row, 14)};
    record.fingerprint = rows.text(row, 15);
    return record;
}

QString hex(const unsigned char* bytes, std::size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toHex());
}

QString derive(const QString& password, const QByteArray& salt, unsigned iterations)
{
    const QByteArray key = password.toUtf8();
    std::array<unsigned char, 32> hash{};
    pbkdf2_hmac_sha256(static_cast<std::size_t>(key.size()), reinterpret_cast<const std::uint8_t*>(key.constData()), iterations,
                       static_cast<std::size_t>(salt.size()), reinterpret_cast<const std::uint8_t*>(salt.constData()), hash.size(),
                       hash.data());
    return hex(hash.data(), hash.size());
}

} // namespace

QString hashPassword(const QString& password)
{
    std::array<quint32, 4> salt{};
    QRandomGenerator::system()->fillRange(salt.data(), salt.size());
    const QByteArray saltBytes(reinterpret_cast<const char*>(salt.data()), sizeof(salt));
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kHashIterations)
        .arg(QString::fromLatin1(saltBytes.toHex()), derive(password, saltBytes, kHashIterations));
}

bool passwordMatches(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const unsigned iterations = parts.value(1).toUInt(&ok);
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256") || !ok || iterations == 0)
        return false;
    const QString computed = derive(password, QByteArray::fromHex(parts[2].toLatin1()), iterations);
    // Compared whole, whatever differs first.
    int difference = computed.size() ^ parts[3].size();
    for (qsizetype i = 0; i < std::min(computed.size(), parts[3].size()); ++i)
        difference |= computed[i].unicode() ^ parts[3][i].unicode();
    return difference == 0;
}

bool DatabaseArchive::holdsArchive(Database& database)
{
    const auto found = database.run("SELECT to_regclass('quadrilo_archive') IS NOT NULL");
    return found && found->text(0, 0) == QLatin1String("t");
}

bool DatabaseArchive::create(Database& database, const QString& user, const QString& password, const QString& usersAreaPassword,
                             QString& error)
{
    if (holdsArchive(database)) {
        error = QStringLiteral("Il database contiene già un archivio: non è stato toccato.");
        return false;
    }
    if (user.trimmed().isEmpty() || password.isEmpty() || usersAreaPassword.isEmpty()) {
        error = QStringLiteral("Servono il nome e la password del primo utente e la password dell'area utenti.");
        return false;
    }
    const bool created = database.begin() && database.runScript(kSchema)
        && database.run("INSERT INTO users (user_id, name, password_hash) VALUES ('1', $1, $2)",
                        {user.trimmed(), hashPassword(password)})
        && database.run("INSERT INTO settings (name, value) VALUES ($1, $2)", {kUsersAreaSetting, hashPassword(usersAreaPassword)})
        && database.commit();
    if (!created) {
        error = database.lastError();
        database.rollback();
    }
    return created;
}

bool DatabaseArchive::createTables(Database& database) { return database.runScript(kSchema); }

std::optional<long long> DatabaseArchive::registerProtocol(RegisterKind kind, Fields fields, const QString& user,
                                                          const QDateTime& when, QString& error)
{
    QString& date = fields[static_cast<std::size_t>(Field::Date)];
    if (date.isEmpty())
        date = when.date().toString(QStringLiteral("dd/MM/yyyy"));
    const QDate day = QDate::fromString(date, QStringLiteral("dd/MM/yyyy"));
    if (!day.isValid()) {
        error = QStringLiteral("La data %1 non è una data nella forma GG/MM/AAAA.").arg(date);
        return std::nullopt;
    }
    const auto fail = [&] {
        error = m_db.lastError();
        m_db.rollback();
        return std::nullopt;
    };
    if (!holdsArchive(m_db)) {
        error = kNoArchive;
        return std::nullopt;
    }
    const QString name = registerName(kind);
    if (!m_db.begin() || !m_db.runScript(kWriterLock))
        return fail();
    const auto counter = m_db.run("SELECT last_number, coalesce(year, 0) FROM counters WHERE register = $1 FOR UPDATE", {name});
    if (!counter || counter->count() != 1)
        return fail();
    // With yearly numbering the first record of a year gets 1.
    const bool restart = compliantRegister() && counter->text(0, 1).toInt() != day.year() && counter->text(0, 1).toInt() != 0;
    const long long number = restart ? 1 : counter->text(0, 0).toLongLong() + 1;
    fields[static_cast<std::size_t>(Field::Number)] = QString::number(number);
    if (!m_db.run("UPDATE counters SET last_number = $2, year = $3 WHERE register = $1",
                  {name, QString::number(number), QString::number(day.year())}))
        return fail();
    const auto inserted = insertProtocol(kind, fields, std::nullopt, QString(), 0);
    if (!inserted)
        return fail();
    if (!LegalRegister(*this).recordInsertion(RecordId{kind, *inserted}, user, when))
        return fail();
    if (!m_db.commit())
        return fail();
    return number;
}

std::optional<long long> DatabaseArchive::insertProtocol(RegisterKind kind, const Fields& fields, const std::optional<Cancellation>& cancellation,
                                                        const QString& fingerprint, int row)
{
    const QString& numberText = fields[static_cast<std::size_t>(Field::Number)];
    const QString& dateText = fields[static_cast<std::size_t>(Field::Date)];
    bool whole = false;
    const long long number = numberText.trimmed().toLongLong(&whole);
    const QDate day = QDate::fromString(dateText, QStringLiteral("dd/MM/yyyy"));
    QStringList values{registerName(kind), numberText, dateText};
    for (std::size_t i = 2; i < kFieldCount; ++i)
        values << fields[i];
    values << (cancellation ? QStringLiteral("1") : QString()) << (cancellation ? cancellation->when : QString())
           << (cancellation ? cancellation->user : QString()) << (cancellation ? cancellation->reason : QString()) << fingerprint
           << (whole ? QString::number(number) : QString()) << (day.isValid() ? day.toString(Qt::ISODate) : QString())
           << (row > 0 ? QString::number(row) : QString());
    const auto inserted = m_db.run("INSERT INTO protocols (register, number_text, date_text, correspondence_type, document_type, "
                                   "document_date, correspondent, subject, note, attachments, sector, assignee, cancelled_when, "
                                   "cancelled_by, cancelled_reason, fingerprint, number, registered, row) "
                                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
                                   "CASE WHEN $13 = '' THEN NULL ELSE $14 END, CASE WHEN $13 = '' THEN NULL ELSE $15 END, "
                                   "CASE WHEN $13 = '' THEN NULL ELSE $16 END, $17, "
                                   "CAST(NULLIF($18, '') AS bigint), CAST(NULLIF($19, '') AS date), "
                                   "coalesce(CAST(NULLIF($20, '') AS integer), "
                                   "(SELECT coalesce(max(row), 1) + 1 FROM protocols WHERE register = $1))) RETURNING id",
                                   values);
    if (!inserted)
        return std::nullopt;
    return inserted->text(0, 0).toLongLong();
}

bool DatabaseArchive::checkUser(const QString& name, const QString& password)
{
    const auto found = m_db.run("SELECT password_hash FROM users WHERE name = $1 ORDER BY id LIMIT 1", {name});
    return found && found->count() == 1 && passwordMatches(password, found->text(0, 0));
}

void DatabaseArchive::forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const
{
    const auto rows = m_db.run((QByteArray("SELECT ") + kProtocolColumns + " FROM protocols WHERE register = $1 ORDER BY id").constData(),
                               {registerName(kind)});
    if (!rows)
        return;
    for (int row = 0; row < rows->count(); ++row) {
        Protocol record = protocolFrom(*rows, row, kind);
        visit(record);
    }
}

std::optional<Protocol> DatabaseArchive::protocol(const RecordId& id) const
{
    const auto rows = m_db.run((QByteArray("SELECT ") + kProtocolColumns + " FROM protocols WHERE id = $1 AND register = $2").constData(),
                               {QString::number(id.key), registerName(id.kind)});
    if (!rows || rows->count() != 1)
        return std::nullopt;
    return protocolFrom(*rows, 0, id.kind);
}

bool DatabaseArchive::setCancellation(const RecordId& id, const Cancellation& cancellation)
{
    return m_db.run("UPDATE protocols SET cancelled_when = $3, cancelled_by = $4, cancelled_reason = $5, version = version + 1 "
                    "WHERE id = $1 AND register = $2",
                    {QString::number(id.key), registerName(id.kind), cancellation.when, cancellation.user, cancellation.reason})
        .has_value();
}

bool DatabaseArchive::setFingerprint(const RecordId& id, const QString& fingerprint)
{
    return m_db.run("UPDATE protocols SET fingerprint = $3 WHERE id = $1 AND register = $2",
                    {QString::number(id.key), registerName(id.kind), fingerprint})
        .has_value();
}

bool DatabaseArchive::compliantRegister() const
{
    const auto found = m_db.run("SELECT value FROM settings WHERE name = $1", {kCompliantSetting});
    return found && found->count() == 1 && found->text(0, 0) == QStringLiteral("Sì");
}

bool DatabaseArchive::setCompliantRegister(bool on)
{
    return m_db.run("INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                    {kCompliantSetting, on ? QStringLiteral("Sì") : QStringLiteral("No")})
        .has_value();
}

std::vector<HistoryEntry> DatabaseArchive::history() const
{
    std::vector<HistoryEntry> entries;
    const auto rows = m_db.run("SELECT array_to_json(texts), fingerprint FROM history ORDER BY position");
    if (!rows)
        return entries;
    for (int row = 0; row < rows->count(); ++row) {
        QStringList texts = textsOfJsonArray(rows->text(row, 0));
        texts.append(rows->text(row, 1));
        entries.push_back(entryFromTexts(texts));
    }
    return entries;
}

QString DatabaseArchive::lastFingerprint() const
{
    const auto rows = m_db.run("SELECT fingerprint FROM history ORDER BY position DESC LIMIT 1");
    return rows && rows->count() == 1 ? rows->text(0, 0) : QString();
}

bool DatabaseArchive::hasHistory() const
{
    const auto rows = m_db.run("SELECT EXISTS (SELECT 1 FROM history)");
    return rows && rows->text(0, 0) == QLatin1String("t");
}

bool DatabaseArchive::appendHistory(const HistoryEntry& entry)
{
    // The texts as a JSON array: one parameter, whatever they hold.
    return m_db.run("INSERT INTO history (texts, fingerprint) SELECT array_agg(value ORDER BY ordinality), $2 "
                    "FROM json_array_elements_text($1::json) WITH ORDINALITY",
                    {jsonArray(entryTexts(entry)), entry.fingerprint})
        .has_value();
}

} // namespace quadrilo::archive
