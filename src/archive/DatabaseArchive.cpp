/*
 * Implements the shared archive on PostgreSQL: creating the schema and bringing it up one version
 * at a time, registering, changing, cancelling and deleting protocols, counters, attachments,
 * users and password hashes, paged queries and the history. Registering, changing, cancelling or
 * deleting a protocol, setting a counter and setting a user's password each run in one transaction
 * that first takes the writers' advisory lock, so writers from every workstation follow one
 * another; the protocol and counter changes end with pg_notify before the commit, and any failure
 * rolls the whole transaction back. Changes to an existing record are checked against the version
 * read when it was opened, so a record changed elsewhere is never overwritten.
 */
#include "archive/DatabaseArchive.h"

#include "archive/LegalRegister.h"
#include "store/Layout.h"
#include "store/TypedInput.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <nettle/pbkdf2.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace quadrilo::archive {

namespace {

// Texts are kept as the register shows them, so that every record of a
// workbook survives the move; the number and the day beside them, when they
// are one, keep the numbering unique. An archive is made as the first
// version was, then brought up to date one upgrade at a time, so that an
// archive made by an earlier version is brought up the same way.
constexpr const char* kSchema = R"sql(
CREATE TABLE quadrilo_archive (version integer NOT NULL);
INSERT INTO quadrilo_archive VALUES (1);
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
CREATE TABLE history (position bigserial PRIMARY KEY, texts text[] NOT NULL, fingerprint text NOT NULL);
CREATE TABLE users (
    id bigserial PRIMARY KEY,
    user_id text NOT NULL DEFAULT '',
    surname text NOT NULL DEFAULT '',
    first_name text NOT NULL DEFAULT '',
    name text NOT NULL,
    password_hash text NOT NULL,
    access text NOT NULL DEFAULT ''
);
CREATE TABLE contacts (id bigserial PRIMARY KEY, texts text[] NOT NULL);
CREATE TABLE lists (list integer NOT NULL, position integer NOT NULL, value text NOT NULL, PRIMARY KEY (list, position));
CREATE TABLE attachments (name text PRIMARY KEY, content bytea NOT NULL);
)sql";

// Version 2: the sheet row of records, contacts and users; the cells the
// tables do not say; the folded texts a search looks in, and their indexes;
// each register's count; the form a registration came from.
constexpr const char* kUpgradeTo2 = R"sql(
CREATE EXTENSION IF NOT EXISTS unaccent SCHEMA public;
CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA public;
-- What searches compare: lower case, accents dropped.
CREATE FUNCTION quadrilo_fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT lower(public.unaccent('public.unaccent'::regdictionary, $1)) $$;
ALTER TABLE counters ADD COLUMN records bigint NOT NULL DEFAULT 0;   -- how many the register holds, for its list
UPDATE counters SET records = (SELECT count(*) FROM protocols WHERE protocols.register = counters.register);
ALTER TABLE protocols
    ADD COLUMN row integer,
    -- The form a workstation sent, so that sending it again registers nothing twice.
    ADD COLUMN request text UNIQUE,
    -- The fields a search looks in, folded, apart so that no word spans two.
    ADD COLUMN searched text GENERATED ALWAYS AS (quadrilo_fold(number_text || chr(31) || date_text || chr(31) || correspondence_type
        || chr(31) || document_type || chr(31) || document_date || chr(31) || correspondent || chr(31) || subject || chr(31)
        || note || chr(31) || attachments || chr(31) || sector || chr(31) || assignee)) STORED;
UPDATE protocols SET row = numbered.position + 1
    FROM (SELECT id, row_number() OVER (PARTITION BY register ORDER BY id) AS position FROM protocols) AS numbered
    WHERE protocols.id = numbered.id;
ALTER TABLE protocols ALTER COLUMN row SET NOT NULL;
CREATE UNIQUE INDEX protocols_row ON protocols (register, row);
CREATE INDEX protocols_registered ON protocols (register, registered);
CREATE INDEX protocols_number ON protocols (register, number);
CREATE INDEX protocols_searched ON protocols USING gin (searched public.gin_trgm_ops);
ALTER TABLE users ADD COLUMN row integer UNIQUE;
ALTER TABLE contacts ADD COLUMN row integer UNIQUE;
UPDATE contacts SET row = numbered.position + 1
    FROM (SELECT id, row_number() OVER (ORDER BY id) AS position FROM contacts) AS numbered WHERE contacts.id = numbered.id;
ALTER TABLE contacts ALTER COLUMN row SET NOT NULL;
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
UPDATE quadrilo_archive SET version = 2;
)sql";

// Version 3 adds only an index matching orderOf's ByCorrespondent order: register,
// lower(correspondent), number, row.
constexpr const char* kUpgradeTo3 = R"sql(
-- A desk's list in order of the correspondents' names.
CREATE INDEX protocols_correspondent ON protocols (register, lower(correspondent), number, row);
UPDATE quadrilo_archive SET version = 3;
)sql";

// Version 4: deleteProtocol writes the row of each deleted record here with ON CONFLICT DO
// NOTHING, so a pair already listed is left as it is.
constexpr const char* kUpgradeTo4 = R"sql(
-- The rows deleted records left: a workbook written from the archive has the
-- records below them moved up, as a deletion in the workbook does.
CREATE TABLE deleted_rows (
    register text NOT NULL,
    row integer NOT NULL,
    PRIMARY KEY (register, row)
);
UPDATE quadrilo_archive SET version = 4;
)sql";

// Each brings an archive from the version before it to its own.
constexpr const char* kUpgrades[] = {kUpgradeTo2, kUpgradeTo3, kUpgradeTo4};
// One for the first schema plus one per upgrade: with three upgrades, 4. An upgrade is added by
// appending it to kUpgrades alone.
constexpr int kVersion = 1 + static_cast<int>(std::size(kUpgrades));

// Every writer takes it first, for the length of its transaction.
constexpr const char* kWriterLock = "SELECT pg_advisory_xact_lock(4505)";

// protocolFrom reads these by position: id at 0, the fields from 1, cancellation at 12 to 14,
// fingerprint at 15, version at 16; queries that append register or row find it at 17.
constexpr const char* kProtocolColumns =
    "id, number_text, date_text, correspondence_type, document_type, document_date, correspondent, subject, "
    "note, attachments, sector, assignee, cancelled_when, cancelled_by, cancelled_reason, fingerprint, version";

// The count stored in each hash, so passwordMatches checks older hashes with their own count
// whatever this becomes.
constexpr unsigned kHashIterations = 200000;
// What a walk over a register or the history reads at a time.
constexpr int kBatch = 5000;
const QString kNoArchive = QStringLiteral("Il database non contiene un archivio di Quadrilo: lo si crea con "
                                          "quadrilo-archivio crea-database, o vi si porta un archivio con porta-su-database.");

// Builds a record from one result row laid out as kProtocolColumns; a null cancelled_when means
// not cancelled, whatever the other two columns hold.
Protocol protocolFrom(const Rows& rows, int row, RegisterKind kind)
{
    Protocol record;
    record.id = RecordId{kind, rows.text(row, 0).toLongLong()};
    for (std::size_t i = 0; i < kFieldCount; ++i)
        record.fields[i] = rows.text(row, static_cast<int>(i) + 1);
    if (!rows.isNull(row, 12))
        record.cancellation = Cancellation{rows.text(row, 12), rows.text(row, 13), rows.text(row, 14)};
    record.fingerprint = rows.text(row, 15);
    record.version = rows.text(row, 16).toLongLong();
    return record;
}

QString hex(const unsigned char* bytes, std::size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toHex());
}

// PBKDF2 with HMAC-SHA-256 through nettle: 32 bytes of output, given as 64 hexadecimal characters.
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

// Stored as pbkdf2-sha256$iterations$salt$hash, with a 16-byte salt (four 32-bit words from the
// system generator) in hex; the salt is new each time, so the same password hashed twice gives two
// different texts.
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
    // Split on $, a well-formed text gives exactly four parts: scheme, iteration count, salt,
    // hash.
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const unsigned iterations = parts.value(1).toUInt(&ok);
    // Another scheme, another number of parts, or an unreadable or zero iteration count never
    // matches.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256") || !ok || iterations == 0)
        return false;
    // The salt and the count come from the stored text, so a hash made with another count still
    // checks.
    const QString computed = derive(password, QByteArray::fromHex(parts[2].toLatin1()), iterations);
    // Compared whole, whatever differs first.
    int difference = computed.size() ^ parts[3].size();
    // difference starts from the lengths, so texts of different length never match even when one
    // begins the other.
    for (qsizetype i = 0; i < std::min(computed.size(), parts[3].size()); ++i)
        difference |= computed[i].unicode() ^ parts[3][i].unicode();
    return difference == 0;
}

bool DatabaseArchive::holdsArchive(Database& database)
{
    // to_regclass gives NULL for a missing table instead of failing; the answer comes back as the
    // text t or f, and a failed query reads as no archive.
    const auto found = database.read("SELECT to_regclass('quadrilo_archive') IS NOT NULL");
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
    // Schema, first user (user_id 1) and the users' area password go in one transaction: a failure
    // at any step leaves the database as it was.
    const bool created = database.begin() && createTables(database)
        && database.run("INSERT INTO users (user_id, name, password_hash) VALUES ('1', $1, $2)",
                        {user.trimmed(), hashPassword(password)})
        && database.run("INSERT INTO settings (name, value) VALUES ($1, $2)", {kUsersAreaSetting, hashPassword(usersAreaPassword)})
        && database.commit();
    if (!created) {
        // The message is taken before rollback, since a ROLLBACK that succeeds goes through
        // failed() and clears lastError.
        error = tablesRefused(database);
        database.rollback();
    }
    return created;
}

QString DatabaseArchive::tablesRefused(Database& database)
{
    // 42P07: a table of that name is there already.
    if (database.lastState() == QLatin1String("42P07"))
        return QStringLiteral("Il database contiene già altre tabelle con i nomi di quelle dell'archivio: l'archivio si crea in un "
                              "database nuovo e vuoto. Nulla è stato toccato. (%1)")
            .arg(database.lastError());
    return database.lastError();
}

// Runs the first schema, then the upgrades below version: version 2 runs only kUpgradeTo2, and a
// version beyond kVersion stops at kVersion.
bool DatabaseArchive::createTables(Database& database, int version)
{
    if (!database.runScript(kSchema))
        return false;
    for (int from = 1; from < std::min(version, kVersion); ++from)
        if (!database.runScript(kUpgrades[from - 1]))
            return false;
    return true;
}

bool DatabaseArchive::openArchive(Database& database, QString& error)
{
    if (!holdsArchive(database)) {
        // holdsArchive is false either when the table is missing or when the query failed; only a
        // failure leaves a lastError to report.
        error = database.lastError().isEmpty() ? kNoArchive : database.lastError();
        return false;
    }
    const auto version = database.read("SELECT max(version) FROM quadrilo_archive");
    if (!version) {
        error = database.lastError();
        return false;
    }
    const int found = version->text(0, 0).toInt();
    // An archive newer than this program is refused, so its schema is never written by code that
    // does not know it.
    if (found > kVersion) {
        error = QStringLiteral("L'archivio condiviso è stato aggiornato da una versione più recente di Quadrilo: si aggiorni il "
                               "programma su questa postazione.");
        return false;
    }
    if (found == kVersion)
        return true;
    // Brought up to date once, by whichever workstation comes first.
    bool upgraded = database.begin() && database.runScript(kWriterLock);
    // The version is read again under the lock: another workstation may have upgraded meanwhile,
    // and then fewer upgrades run, or none.
    const auto now = upgraded ? database.read("SELECT max(version) FROM quadrilo_archive") : std::nullopt;
    upgraded = upgraded && now;
    // Each step brings one version up: from 2, kUpgrades[1] then kUpgrades[2] run. When the read
    // failed, from starts at kVersion and upgraded is false already.
    for (int from = now ? now->text(0, 0).toInt() : kVersion; upgraded && from < kVersion; ++from)
        upgraded = database.runScript(kUpgrades[from - 1]);
    upgraded = upgraded && database.commit();
    if (!upgraded) {
        // Again the message is taken before rollback clears it.
        error = QStringLiteral("L'archivio condiviso non si è potuto aggiornare a questa versione del programma: %1").arg(database.lastError());
        database.rollback();
    }
    return upgraded;
}

// Returns the new record's number, or nullopt with error; where receives the record's id when
// given. fields is a copy, so filling in date and number never touches the caller's.
std::optional<long long> DatabaseArchive::registerProtocol(RegisterKind kind, Fields fields, const QString& user,
                                                          const QDateTime& when, QString& error, const QString& request, RecordId* where)
{
    // An empty date takes the day of when, in dd/MM/yyyy form.
    QString& date = fields[static_cast<std::size_t>(Field::Date)];
    if (date.isEmpty())
        date = when.date().toString(QStringLiteral("dd/MM/yyyy"));
    // The date must read as one day; the number field is overwritten below, so whatever it held is
    // ignored.
    const QDate day = store::storedDate(date);
    if (!day.isValid()) {
        error = QStringLiteral("La data %1 non è una data nella forma GG/MM/AAAA.").arg(date);
        return std::nullopt;
    }
    // fail copies lastError before rolling back, since a ROLLBACK that succeeds clears it.
    const auto fail = [&] {
        error = m_db.lastError();
        m_db.rollback();
        return std::nullopt;
    };
    // openArchive may upgrade the schema in a transaction of its own, so it runs before this one
    // begins.
    if (!openArchive(m_db, error))
        return std::nullopt;
    const QString name = registerName(kind);
    // From here to the commit everything holds the writers' lock, so no other desk reads the
    // counter in between.
    if (!m_db.begin() || !m_db.runScript(kWriterLock))
        return fail();
    if (!request.isEmpty()) {
        // Sent again after an answer that was lost: the number it got, if
        // it is the same form; another one under its key is refused.
        const auto done = m_db.read((QByteArray("SELECT ") + kProtocolColumns + ", register FROM protocols WHERE request = $1").constData(),
                                    {request});
        if (!done)
            return fail();
        // The lookup by request runs under the lock, so two sends of one form cannot both miss it;
        // nothing is written, so the transaction is rolled back. Number and date are left out of
        // the comparison, since the archive filled them.
        if (done->count() == 1) {
            m_db.rollback();
            // The register comes from column 17; an unknown name falls back to the register asked
            // for, which then matches kind.
            const Protocol sent = protocolFrom(*done, 0, registerFromName(done->text(0, 17)).value_or(kind));
            const auto differs = [&] {
                for (std::size_t i = 0; i < kFieldCount; ++i)
                    if (i != static_cast<std::size_t>(Field::Number) && i != static_cast<std::size_t>(Field::Date) && sent.fields[i] != fields[i])
                        return true;
                return false;
            };
            if (sent.id.kind != kind || differs()) {
                error = QStringLiteral("La richiesta %1 è già stata registrata come protocollo %2 in %3, con altri dati: nulla è stato "
                                       "registrato.")
                            .arg(request, numberText(sent.fields, compliantRegister()), registerName(sent.id.kind));
                return std::nullopt;
            }
            if (where)
                *where = sent.id;
            return sent.number().toLongLong();
        }
    }
    // FOR UPDATE also locks the counter row for this transaction; a missing row fails with
    // whatever lastError holds.
    const auto counter = m_db.read("SELECT last_number, coalesce(year, 0) FROM counters WHERE register = $1 FOR UPDATE", {name});
    if (!counter || counter->count() != 1)
        return fail();
    // A compliant register starts again at 1 in a new year; see numberAfter for the rule.
    const long long number = numberAfter(counter->text(0, 0).toLongLong(), counter->text(0, 1).toInt(), day);
    fields[static_cast<std::size_t>(Field::Number)] = QString::number(number);
    // The counter takes the record's year, and the register's count, which countProtocols reads,
    // grows by one.
    if (!m_db.run("UPDATE counters SET last_number = $2, year = $3, records = records + 1 WHERE register = $1",
                  {name, QString::number(number), QString::number(day.year())}))
        return fail();
    // Row 0 lets insertProtocol put the record on the row after the register's highest.
    const auto inserted = insertProtocol(kind, fields, std::nullopt, QString(), 0);
    // The request key is written after the insert; the UNIQUE constraint on request refuses a
    // second record under the same key, and the whole registration rolls back.
    if (!inserted || (!request.isEmpty() && !m_db.run("UPDATE protocols SET request = $2 WHERE id = $1", {QString::number(*inserted), request})))
        return fail();
    // The history entry, the notification and the commit belong to one transaction; PostgreSQL
    // delivers pg_notify only when the commit succeeds.
    if (!LegalRegister(*this).recordInsertion(RecordId{kind, *inserted}, user, when) || !notifyChange(kind) || !m_db.commit())
        return fail();
    if (where)
        *where = RecordId{kind, *inserted};
    return number;
}

// A counter year of 0 (never set) never restarts, and a restart needs the compliant setting: last
// number 41 with a counter year other than the day's gives 1 when compliant, 42 otherwise.
long long DatabaseArchive::numberAfter(long long lastNumber, int counterYear, QDate day) const
{
    // With yearly numbering the first record of a year gets 1.
    const bool restart = compliantRegister() && counterYear != day.year() && counterYear != 0;
    return restart ? 1 : lastNumber + 1;
}

// The number a registration on day would get now, read without the lock, so another desk may take
// it first.
std::optional<long long> DatabaseArchive::nextNumber(RegisterKind kind, QDate day) const
{
    const auto counter = m_db.read("SELECT last_number, coalesce(year, 0) FROM counters WHERE register = $1", {registerName(kind)});
    if (!counter || counter->count() != 1)
        return std::nullopt;
    return numberAfter(counter->text(0, 0).toLongLong(), counter->text(0, 1).toInt(), day);
}

// Leaves no transaction open when it fails.
bool DatabaseArchive::beginWriting(Database& database)
{
    if (database.begin() && database.runScript(kWriterLock))
        return true;
    database.rollback();
    return false;
}

// Commits when done; done false or a refused commit rolls back, and false then means nothing was
// kept.
bool DatabaseArchive::finishChange(bool done)
{
    if (done && m_db.commit())
        return true;
    m_db.rollback();
    return false;
}

// The payload is the register's name, telling listeners which register changed.
bool DatabaseArchive::notifyChange(RegisterKind kind)
{
    return m_db.run("SELECT pg_notify($1, $2)", {QString::fromLatin1(kChangesChannel), registerName(kind)}).has_value();
}

// Opens the writers' transaction and checks that the record still exists with the version it had
// when read. On success the transaction stays open for the caller, who must end it with commit or
// rollback; on failure it is already rolled back and error says why.
bool DatabaseArchive::writeLocked(const Protocol& before, QString& error)
{
    if (!m_db.begin() || !m_db.runScript(kWriterLock)) {
        error = m_db.lastError();
        m_db.rollback();
        return false;
    }
    const auto now = m_db.read("SELECT version FROM protocols WHERE id = $1 AND register = $2",
                              {QString::number(before.id.key), registerName(before.id.kind)});
    if (!now) {
        error = m_db.lastError();
        m_db.rollback();
        return false;
    }
    const QString shown = numberText(before.fields, compliantRegister());
    // No row means another desk deleted the record; another version means it changed since before
    // was read, such as before.version 3 against a row now at 4.
    if (now->count() != 1)
        error = QStringLiteral("Il protocollo %1 in %2 non c'è più nell'archivio condiviso: un'altra postazione lo ha eliminato. "
                               "Nulla è stato salvato.")
                    .arg(shown, registerName(before.id.kind));
    else if (now->text(0, 0).toLongLong() != before.version)
        error = QStringLiteral("Il protocollo %1 in %2 è stato modificato da un'altra postazione dopo che lo si è aperto: la modifica "
                               "non è stata salvata e nulla è stato sovrascritto. Lo si riapra per vederlo com'è ora.")
                    .arg(shown, registerName(before.id.kind));
    else
        return true;
    m_db.rollback();
    return false;
}

bool DatabaseArchive::changeProtocol(const Protocol& before, const Fields& after, const QString& reason, const QString& user,
                                     const QDateTime& when, QString& error)
{
    if (!writeLocked(before, error))
        return false;
    // number and registered are derived again from the texts: a number text " 12 " gives 12, one
    // such as 12/A gives NULL, and an unreadable date gives NULL.
    const QString& numberText = after[static_cast<std::size_t>(Field::Number)];
    const QString& dateText = after[static_cast<std::size_t>(Field::Date)];
    bool whole = false;
    const long long number = numberText.trimmed().toLongLong(&whole);
    const QDate day = store::storedDate(dateText);
    // values lines up with the placeholders: $1 the id, $2 and $3 the number and date texts, $4 to
    // $12 the fields from index 2 on, then $13 the number and $14 the day.
    QStringList values{QString::number(before.id.key), numberText, dateText};
    for (std::size_t i = 2; i < kFieldCount; ++i)
        values << after[i];
    values << (whole ? QString::number(number) : QString()) << (day.isValid() ? day.toString(Qt::ISODate) : QString());
    // version + 1 makes any desk still holding the old version fail writeLocked; the history
    // receives before, the record as it was.
    const bool changed = m_db.run("UPDATE protocols SET number_text = $2, date_text = $3, correspondence_type = $4, document_type = $5, "
                                  "document_date = $6, correspondent = $7, subject = $8, note = $9, attachments = $10, sector = $11, "
                                  "assignee = $12, number = CAST(NULLIF($13, '') AS bigint), registered = CAST(NULLIF($14, '') AS date), "
                                  "version = version + 1 WHERE id = $1",
                                  values)
                             .has_value()
        && LegalRegister(*this).recordChange(before, before.id, reason, user, when) && notifyChange(before.id.kind) && m_db.commit();
    if (!changed) {
        error = m_db.lastError();
        m_db.rollback();
    }
    return changed;
}

bool DatabaseArchive::cancelProtocol(const Protocol& before, const QString& reason, const QString& user, const QDateTime& when,
                                     QString& error)
{
    if (!writeLocked(before, error))
        return false;
    // LegalRegister writes the cancellation through this archive, inside the transaction
    // writeLocked opened and still holds.
    const bool cancelled = LegalRegister(*this).cancel(before.id, reason, user, when) && notifyChange(before.id.kind) && m_db.commit();
    if (!cancelled) {
        error = m_db.lastError();
        m_db.rollback();
    }
    return cancelled;
}

bool DatabaseArchive::deleteProtocol(const Protocol& before, const QString& user, const QDateTime& when, QString& error)
{
    if (!writeLocked(before, error))
        return false;
    // The row goes into deleted_rows before the record is removed, and the register's count drops
    // by one; last_number is untouched, so the deleted number is not given again.
    const bool deleted = m_db.run("INSERT INTO deleted_rows (register, row) SELECT register, row FROM protocols WHERE id = $1 "
                                  "ON CONFLICT DO NOTHING",
                                  {QString::number(before.id.key)})
                             .has_value()
        && m_db.run("DELETE FROM protocols WHERE id = $1", {QString::number(before.id.key)}).has_value()
        && m_db.run("UPDATE counters SET records = records - 1 WHERE register = $1", {registerName(before.id.kind)}).has_value()
        && LegalRegister(*this).recordDeletion(before, user, when) && notifyChange(before.id.kind) && m_db.commit();
    if (!deleted) {
        error = m_db.lastError();
        m_db.rollback();
    }
    return deleted;
}

std::optional<long long> DatabaseArchive::insertProtocol(RegisterKind kind, const Fields& fields, const std::optional<Cancellation>& cancellation,
                                                        const QString& fingerprint, int row)
{
    // A positive row keeps the record on that row; 0 or less puts it after the register's highest
    // row.
    const QString& numberText = fields[static_cast<std::size_t>(Field::Number)];
    const QString& dateText = fields[static_cast<std::size_t>(Field::Date)];
    bool whole = false;
    const long long number = numberText.trimmed().toLongLong(&whole);
    const QDate day = store::storedDate(dateText);
    QStringList values{registerName(kind), numberText, dateText};
    for (std::size_t i = 2; i < kFieldCount; ++i)
        values << fields[i];
    // $13 is a flag: "" for no cancellation, which makes the three cancellation columns NULL
    // whatever $14 to $16 hold.
    values << (cancellation ? QStringLiteral("1") : QString()) << (cancellation ? cancellation->when : QString())
           << (cancellation ? cancellation->user : QString()) << (cancellation ? cancellation->reason : QString()) << fingerprint
           << (whole ? QString::number(number) : QString()) << (day.isValid() ? day.toString(Qt::ISODate) : QString())
           << (row > 0 ? QString::number(row) : QString());
    // With no row given and an empty register, coalesce(max(row), 1) + 1 gives 2, so records start
    // on the second row, as protocolPage expects.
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

// The register's last number given, without its year; nullopt when the read failed or the row is
// missing.
std::optional<long long> DatabaseArchive::counter(RegisterKind kind) const
{
    const auto rows = m_db.read("SELECT last_number FROM counters WHERE register = $1", {registerName(kind)});
    if (!rows || rows->count() != 1)
        return std::nullopt;
    return rows->text(0, 0).toLongLong();
}

// Sets the last number and the counter's year to the year of when, so within that year the next
// number is lastNumber + 1; with a compliant register a day of another year still restarts at 1.
bool DatabaseArchive::setCounter(RegisterKind kind, long long lastNumber, const QString& user, const QDateTime& when, QString& error)
{
    const QString name = registerName(kind);
    if (!m_db.begin() || !m_db.runScript(kWriterLock)) {
        error = m_db.lastError();
        m_db.rollback();
        return false;
    }
    // The old value, read and locked with FOR UPDATE, goes into the history as the setting's value
    // before.
    const auto before = m_db.read("SELECT last_number FROM counters WHERE register = $1 FOR UPDATE", {name});
    const bool set = before && before->count() == 1
        && m_db.run("UPDATE counters SET last_number = $2, year = $3 WHERE register = $1",
                    {name, QString::number(lastNumber), QString::number(when.date().year())})
        && LegalRegister(*this).recordSetting(QStringLiteral("Progressivo in %1").arg(name), before->text(0, 0), QString::number(lastNumber),
                                              user, when)
        && notifyChange(kind) && m_db.commit();
    if (!set) {
        error = m_db.lastError();
        m_db.rollback();
    }
    return set;
}

// Accepts relative names that stay inside the store once cleaned: a/../b passes as b, while ..,
// ../x, . and an absolute path are refused.
bool isSafeAttachmentName(const QString& name)
{
    const QString clean = QDir::cleanPath(name);
    return !name.isEmpty() && !QDir::isAbsolutePath(name) && clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"))
        && clean != QLatin1String(".");
}

bool DatabaseArchive::storeAttachment(const QString& name, const QByteArray& content, QString& error)
{
    if (!isSafeAttachmentName(name)) {
        error = QStringLiteral("Il nome \"%1\" non è quello di un allegato: l'allegato non è stato salvato.").arg(name);
        return false;
    }
    // The content goes as hex text that the server decodes, and the name is stored cleaned, a//b
    // as a/b. With ON CONFLICT DO NOTHING and RETURNING, a name already taken gives no row, so an
    // existing file is never replaced.
    const auto stored = m_db.run("INSERT INTO attachments (name, content) VALUES ($1, decode($2, 'hex')) ON CONFLICT (name) DO NOTHING "
                                 "RETURNING name",
                                 {QDir::cleanPath(name), QString::fromLatin1(content.toHex())});
    if (!stored) {
        error = m_db.lastError();
        return false;
    }
    if (stored->count() == 0) {
        error = QStringLiteral("Nell'archivio condiviso c'è già un allegato %1: non è stato sostituito.").arg(name);
        return false;
    }
    return true;
}

QStringList DatabaseArchive::attachmentNames(const QString& prefix) const
{
    QStringList names;
    // left(name, length($1)) = $1 tests the prefix without LIKE wildcards, so % and _ in prefix
    // match themselves; an empty prefix gives every name, and a failed read gives none.
    const auto rows = m_db.read("SELECT name FROM attachments WHERE left(name, length($1)) = $1 ORDER BY name", {prefix});
    for (int i = 0; rows && i < rows->count(); ++i)
        names << rows->text(i, 0);
    return names;
}

QString DatabaseArchive::attachmentCopy(const QString& name, const QString& folder, QString& error) const
{
    const auto rows = m_db.read("SELECT encode(content, 'hex') FROM attachments WHERE name = $1", {name});
    if (!rows || rows->count() != 1) {
        error = rows ? QStringLiteral("Nell'archivio condiviso non c'è l'allegato %1.").arg(name) : m_db.lastError();
        return {};
    }
    // Its own name only: the viewer sees "12 domanda.pdf", never a path.
    const QString path = QDir(folder).filePath(QFileInfo(name).fileName());
    QFile out(path);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The file is opened readable and writable by its owner only and set so again in case it
    // already existed with wider rights; Truncate replaces an earlier copy of the same name.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !out.setPermissions(ownerOnly)
        || out.write(QByteArray::fromHex(rows->text(0, 0).toLatin1())) < 0 || !out.flush()) {
        error = QStringLiteral("La copia dell'allegato %1 non si può scrivere: %2").arg(path, out.errorString());
        return {};
    }
    return path;
}

bool DatabaseArchive::checkUser(const QString& name, const QString& password)
{
    // Several users may share a name; only the one with the lowest id counts, here, in logIn and
    // in setUserPassword.
    const auto found = m_db.read("SELECT password_hash FROM users WHERE name = $1 ORDER BY id LIMIT 1", {name});
    return found && found->count() == 1 && passwordMatches(password, found->text(0, 0));
}

bool DatabaseArchive::logIn(const QString& name, const QString& password, const QDateTime& when)
{
    if (!checkUser(name, password))
        return false;
    // The access text is the name followed directly by the date in dd/MM/yyyy and the time in
    // HH:mm:ss.
    const QString access = name + when.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + when.toString(QStringLiteral("HH:mm:ss"));
    return m_db.run("UPDATE users SET access = $2 WHERE id = (SELECT min(id) FROM users WHERE name = $1)", {name, access}).has_value();
}

// true when a user was added, false when an existing one got the new password, nullopt with error
// on failure.
std::optional<bool> DatabaseArchive::setUserPassword(const QString& name, const QString& password, QString& error)
{
    const auto fail = [&] {
        error = m_db.lastError();
        m_db.rollback();
        return std::nullopt;
    };
    if (!m_db.begin() || !m_db.runScript(kWriterLock))
        return fail();
    const auto changed = m_db.run("UPDATE users SET password_hash = $2 WHERE id = (SELECT min(id) FROM users WHERE name = $1) RETURNING id",
                                  {name, hashPassword(password)});
    if (!changed)
        return fail();
    // No row updated means no user has that name, and one is added under it.
    const bool add = changed->count() == 0;
    if (add) {
        const auto users = m_db.read("SELECT count(*) FROM users");
        if (!users)
            return fail();
        // A workbook's table holds rows 2 to 100: an export must still take them all.
        if (users->text(0, 0).toInt() >= store::layout::varie::kUsersLastRow - 1) {
            m_db.rollback();
            error = QStringLiteral("L'elenco degli utenti è pieno: il foglio Varie non ha più righe libere.");
            return std::nullopt;
        }
        // The new row follows the highest one, and stays NULL when no user has a row. user_id is
        // one past the highest all-digit id of at most nine digits, 1 when there is none: ids 1, 2
        // and X give 3.
        if (!m_db.run("INSERT INTO users (row, user_id, surname, first_name, name, password_hash) "
                      "SELECT CASE WHEN max(row) IS NULL THEN NULL ELSE max(row) + 1 END, "
                      "CAST(coalesce(max(CAST(NULLIF(substring(user_id FROM '^[0-9]{1,9}$'), '') AS integer)), 0) + 1 AS text), "
                      "'Utente', 'Ripristinato', $1, $2 FROM users",
                      {name, hashPassword(password)}))
            return fail();
    }
    if (!m_db.commit())
        return fail();
    return add;
}

// Inserts the setting's hash or replaces it in one statement.
bool DatabaseArchive::setAccessPassword(const QString& setting, const QString& password)
{
    return m_db.run("INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                    {setting, hashPassword(password)})
        .has_value();
}

QStringList DatabaseArchive::userNames() const
{
    QStringList names;
    // Users with a row come first in row order, those without after them by id; 2147483647, the
    // largest integer, puts NULL rows last.
    const auto rows = m_db.read("SELECT name FROM users ORDER BY coalesce(row, 2147483647), id");
    for (int i = 0; rows && i < rows->count(); ++i)
        names << rows->text(i, 0);
    return names;
}

namespace {

// Whether the query leaves no record of its registers out.
bool asksForEveryRecord(const ProtocolQuery& query)
{
    // Any condition at all, one word or hideCancelled alone, makes countProtocols count rows
    // instead of reading the stored count.
    return query.words.isEmpty() && !query.from && !query.to && !query.lowestNumber && !query.highestNumber && !query.year
        && !query.hideCancelled;
}

// The order of a query's answers, or its reverse. Both registers stay
// Entrata first, whichever way each is ordered.
QByteArray orderOf(const ProtocolQuery& query, bool reversed)
{
    const auto way = [](bool down) { return QByteArray(down ? " DESC" : " ASC"); };
    // Ascending unless descending is asked for an order other than Registered, flipped when
    // reversed: ByCorrespondent, descending, read reversed gives ASC.
    const QByteArray direction = way(reversed != (query.descending && query.order != ProtocolQuery::Order::Registered));
    QByteArray order = " ORDER BY ";
    if (query.bothRegisters)
        order += "register" + way(reversed) + ", ";
    if (query.order == ProtocolQuery::Order::ByCorrespondent)
        order += "lower(correspondent)" + direction + ", ";
    if (query.order != ProtocolQuery::Order::Registered)
        order += "number" + direction + ", ";
    // row ends every order, and a register holds no two records on one row, so pages neither
    // repeat nor skip a record.
    return order + "row" + direction;
}

// A page's record, of the register its row names.
Protocol answerFrom(const Rows& rows, int row, const ProtocolQuery& query)
{
    // Column 17 is the register name appended after kProtocolColumns; an unknown name falls back
    // to the query's register.
    return protocolFrom(rows, row, registerFromName(rows.text(row, 17)).value_or(query.kind));
}

// The WHERE clause of a query, its parameters numbered from $1.
std::pair<QByteArray, QStringList> whereOf(const ProtocolQuery& query)
{
    QByteArray where = "TRUE";
    QStringList params;
    // Each clause's $? becomes the number of the parameter just added, so a register and two words
    // give $1, $2 and $3 in order.
    const auto add = [&](const char* clause, const QString& value) {
        params << value;
        where += QByteArray(" AND ") + QByteArray(clause).replace("$?", "$" + QByteArray::number(params.size()));
    };
    if (!query.bothRegisters)
        add("register = $?", registerName(query.kind));
    // Every word must appear; both sides are folded by quadrilo_fold, the stored column when it is
    // generated and the word here.
    for (QString word : query.words) {
        // Typed % and _ are themselves.
        word.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%")).replace(QLatin1Char('_'), QStringLiteral("\\_"));
        add("searched LIKE '%' || quadrilo_fold($?) || '%'", word);
    }
    if (query.from)
        add("registered >= CAST($? AS date)", query.from->toString(Qt::ISODate));
    if (query.to)
        add("registered <= CAST($? AS date)", query.to->toString(Qt::ISODate));
    if (query.lowestNumber)
        add("number >= CAST($? AS bigint)", QString::number(*query.lowestNumber));
    if (query.highestNumber)
        add("number <= CAST($? AS bigint)", QString::number(*query.highestNumber));
    if (query.year)
        add("extract(year FROM registered) = CAST($? AS integer)", QString::number(*query.year));
    // hideCancelled adds no parameter.
    if (query.hideCancelled)
        where += " AND cancelled_when IS NULL";
    return {where, params};
}

} // namespace

std::optional<long long> DatabaseArchive::countProtocols(const ProtocolQuery& query, long long atMost) const
{
    const auto [where, params] = whereOf(query);
    const bool whole = asksForEveryRecord(query);
    // An unfiltered count reads the records column of counters instead of counting rows; with
    // atMost, counting stops at atMost + 1 rows, so atMost 1000 gives 1001 whenever more than 1000
    // match.
    const QByteArray sql = whole ? QByteArray(query.bothRegisters ? "SELECT coalesce(sum(records), 0) FROM counters WHERE register IN ('Entrata', 'Uscita')"
                                                                  : "SELECT records FROM counters WHERE register = $1")
        : atMost >= 0 ? "SELECT count(*) FROM (SELECT 1 FROM protocols WHERE " + where + " LIMIT " + QByteArray::number(atMost + 1) + ") AS found"
                      : "SELECT count(*) FROM protocols WHERE " + where;
    const auto rows = m_db.read(sql.constData(), params);
    if (!rows || rows->count() != 1)
        return std::nullopt;
    return rows->text(0, 0).toLongLong();
}

std::optional<std::vector<Protocol>> DatabaseArchive::protocolPage(const ProtocolQuery& query, long long first, int count,
                                                                   long long total) const
{
    // Nothing asked, or first past the end, gives an empty page rather than a failure; count is
    // cut to what remains, so first 95 of 100 with count 10 gives 5.
    if (count <= 0 || first >= total)
        return std::vector<Protocol>{};
    first = std::max(0LL, first);
    count = static_cast<int>(std::min<long long>(count, total - first));
    // The far half is read backwards from the end: the server steps over
    // fewer rows.
    bool fromEnd = first > total / 2;
    // For the far half, skip counts from the end: total 100, first 80, count 10 reads in reverse
    // skipping 10, giving positions 89 down to 80, put back in order below.
    long long skip = fromEnd ? total - first - count : first;
    auto [where, params] = whereOf(query);
    // A whole register whose records fill its rows from the second on, as
    // every register registered here does: the record at position first is
    // on row first + 2, and the page is read from there.
    QByteArray from;
    if (asksForEveryRecord(query) && !query.bothRegisters && query.order == ProtocolQuery::Order::Registered) {
        // params holds only the register name here, as $1, since the query has no other condition.
        // Dense means the count equals the highest row minus one, so rows 2 to count + 1 are all
        // taken; an empty register gives 0 = 0.
        const auto dense = m_db.read("SELECT (SELECT records FROM counters WHERE register = $1) = "
                                    "coalesce((SELECT max(row) - 1 FROM protocols WHERE register = $1), 0)",
                                    params);
        if (dense && dense->text(0, 0) == QLatin1String("t")) {
            // First 40 starts at row 42, read forward from there with no offset.
            params << QString::number(first + 2);
            from = " AND row >= $2";
            fromEnd = false;
            skip = 0;
        }
    }
    // LIMIT and OFFSET take the last two parameter numbers, after those of the WHERE clause and of
    // the row.
    params << QString::number(count) << QString::number(skip);
    const QByteArray sql = QByteArray("SELECT ") + kProtocolColumns + ", register FROM protocols WHERE " + where + from + orderOf(query, fromEnd)
        + " LIMIT $" + QByteArray::number(params.size() - 1) + " OFFSET $" + QByteArray::number(params.size());
    const auto rows = m_db.read(sql.constData(), params);
    if (!rows)
        return std::nullopt;
    std::vector<Protocol> page;
    page.reserve(static_cast<std::size_t>(rows->count()));
    for (int row = 0; row < rows->count(); ++row)
        page.push_back(answerFrom(*rows, row, query));
    if (fromEnd)
        std::reverse(page.begin(), page.end());
    return page;
}

// Reads the last count records of the query's order by reading that order reversed with LIMIT; a
// negative count reads none.
std::optional<std::vector<Protocol>> DatabaseArchive::lastProtocols(const ProtocolQuery& query, int count) const
{
    auto [where, params] = whereOf(query);
    params << QString::number(std::max(0, count));
    const QByteArray sql = QByteArray("SELECT ") + kProtocolColumns + ", register FROM protocols WHERE " + where + orderOf(query, true)
        + " LIMIT $" + QByteArray::number(params.size());
    const auto rows = m_db.read(sql.constData(), params);
    if (!rows)
        return std::nullopt;
    std::vector<Protocol> page;
    // Walking the rows from the end restores the query's forward order.
    for (int row = rows->count() - 1; row >= 0; --row)
        page.push_back(answerFrom(*rows, row, query));
    return page;
}

bool DatabaseArchive::forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const
{
    // A batch at a time, however large the register.
    const QByteArray sql = QByteArray("SELECT ") + kProtocolColumns + ", row FROM protocols WHERE register = $1 AND row > $2 ORDER BY row LIMIT "
        + QByteArray::number(kBatch);
    // Each batch starts after the last row read (column 17, the appended row), so a register of
    // any size is read kBatch records at a time without OFFSET.
    QString after = QStringLiteral("0");
    for (;;) {
        const auto rows = m_db.read(sql.constData(), {registerName(kind), after});
        if (!rows)
            return false;
        for (int row = 0; row < rows->count(); ++row) {
            Protocol record = protocolFrom(*rows, row, kind);
            visit(record);
        }
        if (rows->count() < kBatch)
            return true;
        // A batch shorter than kBatch ends the walk; a read that fails midway returns false after
        // earlier batches were already visited.
        after = rows->text(rows->count() - 1, 17);
    }
}

// The regular expression reads a leading number as store::leadingNumber does: 12/A gives 12, a
// text with none gives 0. With 0, which no bigserial id takes, id <> $2 leaves nothing out when
// leftOut is absent or of the other register.
RegisterExtent DatabaseArchive::extent(RegisterKind kind, const std::optional<RecordId>& leftOut) const
{
    // The number's leading number, as store::leadingNumber reads it.
    const auto rows = m_db.read("SELECT count(*), coalesce(max(coalesce(CAST(substring(number_text FROM "
                                "'^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+))') AS double precision), 0)), 0) "
                                "FROM protocols WHERE register = $1 AND id <> $2",
                                {registerName(kind), leftOut && leftOut->kind == kind ? QString::number(leftOut->key) : QStringLiteral("0")});
    // A failed read gives 0 and 0; negative numbers give a highest of 0, as Archive::extent's
    // start at 0 does.
    RegisterExtent extent;
    if (rows && rows->count() == 1) {
        extent.count = rows->text(0, 0).toULongLong();
        extent.highest = std::max(0.0, rows->text(0, 1).toDouble());
    }
    return extent;
}

std::optional<Protocol> DatabaseArchive::protocol(const RecordId& id) const
{
    // Both id and register must match, so a key of the other register gives nullopt.
    const auto rows = m_db.read((QByteArray("SELECT ") + kProtocolColumns + " FROM protocols WHERE id = $1 AND register = $2").constData(),
                               {QString::number(id.key), registerName(id.kind)});
    if (!rows || rows->count() != 1)
        return std::nullopt;
    return protocolFrom(*rows, 0, id.kind);
}

bool DatabaseArchive::setCancellation(const RecordId& id, const Cancellation& cancellation)
{
    // The change bumps version, so a desk holding the record as it was is refused by writeLocked.
    return m_db.run("UPDATE protocols SET cancelled_when = $3, cancelled_by = $4, cancelled_reason = $5, version = version + 1 "
                    "WHERE id = $1 AND register = $2",
                    {QString::number(id.key), registerName(id.kind), cancellation.when, cancellation.user, cancellation.reason})
        .has_value();
}

bool DatabaseArchive::setFingerprint(const RecordId& id, const QString& fingerprint)
{
    // Unlike setCancellation, version stays as it is.
    return m_db.run("UPDATE protocols SET fingerprint = $3 WHERE id = $1 AND register = $2",
                    {QString::number(id.key), registerName(id.kind), fingerprint})
        .has_value();
}

QString DatabaseArchive::setting(const QString& name) const
{
    const auto found = m_db.read("SELECT value FROM settings WHERE name = $1", {name});
    return found && found->count() == 1 ? found->text(0, 0) : QString();
}

bool DatabaseArchive::compliantRegister() const
{
    const auto found = m_db.read("SELECT value FROM settings WHERE name = $1", {kCompliantSetting});
    // Only the exact text Sì makes the register compliant; a missing setting or a failed read
    // counts as off.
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
    // Collects the whole walk; after a failure midway, the entries read before it.
    forEachHistoryEntry([&](const HistoryEntry& entry) { entries.push_back(entry); });
    return entries;
}

bool DatabaseArchive::forEachHistoryEntry(const std::function<void(const HistoryEntry&)>& visit) const
{
    // The texts array comes back as JSON for textsOfJsonArray, and the fingerprint is appended as
    // the last text before entryFromTexts builds the entry; batches follow position as
    // forEachProtocol follows row.
    const QByteArray sql = "SELECT array_to_json(texts), fingerprint, position FROM history WHERE position > $1 ORDER BY position LIMIT "
        + QByteArray::number(kBatch);
    QString after = QStringLiteral("0");
    for (;;) {
        const auto rows = m_db.read(sql.constData(), {after});
        if (!rows)
            return false;
        for (int row = 0; row < rows->count(); ++row) {
            QStringList texts = textsOfJsonArray(rows->text(row, 0));
            texts.append(rows->text(row, 1));
            visit(entryFromTexts(texts));
        }
        if (rows->count() < kBatch)
            return true;
        after = rows->text(rows->count() - 1, 2);
    }
}

QString DatabaseArchive::lastFingerprint() const
{
    // The highest position is the last entry; no entries or a failed read give "".
    const auto rows = m_db.read("SELECT fingerprint FROM history ORDER BY position DESC LIMIT 1");
    return rows && rows->count() == 1 ? rows->text(0, 0) : QString();
}

bool DatabaseArchive::hasHistory() const
{
    const auto rows = m_db.read("SELECT EXISTS (SELECT 1 FROM history)");
    return rows && rows->text(0, 0) == QLatin1String("t");
}

// WITH ORDINALITY keeps the array's order when array_agg rebuilds it; an empty array would give
// NULL, which the NOT NULL texts column refuses.
bool DatabaseArchive::appendHistory(const HistoryEntry& entry)
{
    // The texts as a JSON array: one parameter, whatever they hold.
    return m_db.run("INSERT INTO history (texts, fingerprint) SELECT array_agg(value ORDER BY ordinality), $2 "
                    "FROM json_array_elements_text($1::json) WITH ORDINALITY",
                    {jsonArray(entryTexts(entry)), entry.fingerprint})
        .has_value();
}

} // namespace quadrilo::archive
