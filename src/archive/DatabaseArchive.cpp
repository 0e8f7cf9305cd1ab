#include "archive/DatabaseArchive.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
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

// Every writer takes it first, for the length of its transaction.
constexpr const char* kWriterLock = "SELECT pg_advisory_xact_lock(4505)";

constexpr const char* kProtocolColumns =
    "id, number_text, date_text, correspondence_type, document_type, document_date, correspondent, subject, "
    "note, attachments, sector, assignee, cancelled_when, cancelled_by, cancelled_reason, fingerprint";

constexpr unsigned kHashIterations = 200000;
const QString kCompliantName = QStringLiteral("registro_conforme");
const QString kUsersAreaName = QStringLiteral("password_area_utenti");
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

// The history's texts travel as one JSON array, whatever they hold.
QString jsonOf(const QStringList& texts)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QStringList textsOfJson(const QString& json)
{
    QStringList texts;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
        texts.append(value.toString());
    return texts;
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
        && database.run("INSERT INTO settings (name, value) VALUES ($1, $2)", {kUsersAreaName, hashPassword(usersAreaPassword)})
        && database.commit();
    if (!created) {
        error = database.lastError();
        database.rollback();
    }
    return created;
}

std::optional<MovedIn> DatabaseArchive::moveIn(Database& database, store::Workbook& workbook, const QString& attachmentFolder,
                                               QString& error)
{
    namespace layout = store::layout;
    namespace varie = store::layout::varie;
    if (holdsArchive(database)) {
        error = QStringLiteral("Il database contiene già un archivio: non è stato toccato e nulla è stato copiato.");
        return std::nullopt;
    }
    MovedIn moved;
    DatabaseArchive shared(database);
    const auto text = [&](const layout::CellLocation& cell) {
        const auto sheet = workbook.sheet(cell.sheet);
        return sheet ? sheet->text(cell.row, cell.column) : QString();
    };
    const auto failed = [&] {
        error = database.lastError();
        database.rollback();
        return std::nullopt;
    };
    if (!database.begin() || !database.runScript(kSchema))
        return failed();

    // Counters and settings; the passwords only as hashes.
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        const auto last = static_cast<long long>(store::leadingNumber(text(layout::registerCounter(kind))));
        const auto year = static_cast<int>(store::leadingNumber(text(layout::registerCounterYear(kind))));
        if (!database.run("UPDATE counters SET last_number = $2, year = CAST(NULLIF($3, '') AS integer) WHERE register = $1",
                          {registerName(kind), QString::number(last), year > 0 ? QString::number(year) : QString()}))
            return failed();
    }
    const std::pair<QString, QString> settings[] = {
        {kCompliantName, layout::compliantRegister(workbook) ? QStringLiteral("Sì") : QStringLiteral("No")},
        {QStringLiteral("ragione_sociale"), text(layout::kOwnerName)},
        {QStringLiteral("sede"), text(layout::kOwnerSeat)},
        {QStringLiteral("codice_fiscale"), text(layout::kOwnerFiscalCode)},
        {QStringLiteral("partita_iva"), text(layout::kOwnerVatNumber)},
        {QStringLiteral("codice_aoo"), text(layout::kOwnerAooCode)},
        {QStringLiteral("foglio_etichette"), text(layout::kLabelSheet)},
        {QStringLiteral("etichetta_successiva"), text(layout::kNextLabel)},
        {kUsersAreaName, text(layout::kUsersPassword).isEmpty() ? QString() : hashPassword(text(layout::kUsersPassword))},
        {QStringLiteral("password_excel"), text(layout::kHostPassword).isEmpty() ? QString() : hashPassword(text(layout::kHostPassword))},
    };
    for (const auto& [name, value] : settings)
        if (!database.run("INSERT INTO settings (name, value) VALUES ($1, $2)", {name, value}))
            return failed();

    if (auto sheet = workbook.sheet(layout::kVarie)) {
        for (int row = 2; row <= varie::kUsersLastRow; ++row) {
            const QString login = sheet->text(row, varie::kUserLogin);
            if (login.isEmpty())
                continue;
            if (!database.run("INSERT INTO users (user_id, surname, first_name, name, password_hash, access) VALUES ($1, $2, $3, $4, $5, $6)",
                              {sheet->text(row, varie::kUserId), sheet->text(row, varie::kUserSurname), sheet->text(row, varie::kUserName),
                               login, hashPassword(sheet->text(row, varie::kUserPassword)), sheet->text(row, varie::kUserAccess)}))
                return failed();
            ++moved.users;
        }
        for (int list = varie::kCorrespondenceTypes; list <= varie::kContactTypes; ++list) {
            const int last = sheet->lastNonEmptyRow(list);
            for (int row = 2; row <= last; ++row) {
                if (sheet->isEmpty(row, list))
                    continue;
                if (!database.run("INSERT INTO lists (list, position, value) VALUES ($1, $2, $3)",
                                  {QString::number(list), QString::number(row - 1), sheet->text(row, list)}))
                    return failed();
                ++moved.listValues;
            }
        }
    }
    if (auto sheet = workbook.sheet(layout::kCliente)) {
        const int columns = static_cast<int>(layout::contactHeaders().size());
        const int last = sheet->lastUsedRow();
        for (int row = 2; row <= last; ++row) {
            const QStringList texts = sheet->rowTexts(row, 1, columns);
            if (std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); }))
                continue;
            if (!database.run("INSERT INTO contacts (texts) SELECT array_agg(value ORDER BY ordinality) "
                              "FROM json_array_elements_text($1::json) WITH ORDINALITY",
                              {jsonOf(texts)}))
                return failed();
            ++moved.contacts;
        }
    }

    // The records as they stand and their history entry for entry: the chain
    // and the records' fingerprints stay what they were.
    const WorkbookArchive records(workbook);
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        bool ok = true;
        records.forEachProtocol(kind, [&](Protocol& record) {
            ok = ok && shared.insertProtocol(kind, record.fields, record.cancellation, record.fingerprint).has_value();
            ++(kind == RegisterKind::Entrata ? moved.entrata : moved.uscita);
        });
        if (!ok)
            return failed();
    }
    for (const HistoryEntry& entry : records.history()) {
        if (!shared.appendHistory(entry))
            return failed();
        ++moved.history;
    }

    // Every file of the folder, those of its subfolders by their path in it.
    const QDir prot(attachmentFolder);
    QDirIterator files(attachmentFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        const QString name = prot.relativeFilePath(file.filePath());
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            database.rollback();
            error = QStringLiteral("L'allegato %1 non si può leggere: %2").arg(name, in.errorString());
            return std::nullopt;
        }
        if (!database.run("INSERT INTO attachments (name, content) VALUES ($1, decode($2, 'hex'))",
                          {name, QString::fromLatin1(in.readAll().toHex())}))
            return failed();
        ++moved.attachments;
    }
    if (!database.commit())
        return failed();
    return moved;
}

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
    const auto inserted = insertProtocol(kind, fields, std::nullopt, QString());
    if (!inserted)
        return fail();
    if (!LegalRegister(*this).recordInsertion(RecordId{kind, *inserted}, user, when))
        return fail();
    if (!m_db.commit())
        return fail();
    return number;
}

std::optional<long long> DatabaseArchive::insertProtocol(RegisterKind kind, const Fields& fields, const std::optional<Cancellation>& cancellation,
                                                        const QString& fingerprint)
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
           << (whole ? QString::number(number) : QString()) << (day.isValid() ? day.toString(Qt::ISODate) : QString());
    const auto inserted = m_db.run("INSERT INTO protocols (register, number_text, date_text, correspondence_type, document_type, "
                                   "document_date, correspondent, subject, note, attachments, sector, assignee, cancelled_when, "
                                   "cancelled_by, cancelled_reason, fingerprint, number, registered) "
                                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
                                   "CASE WHEN $13 = '' THEN NULL ELSE $14 END, CASE WHEN $13 = '' THEN NULL ELSE $15 END, "
                                   "CASE WHEN $13 = '' THEN NULL ELSE $16 END, $17, "
                                   "CAST(NULLIF($18, '') AS bigint), CAST(NULLIF($19, '') AS date)) RETURNING id",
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
    const auto found = m_db.run("SELECT value FROM settings WHERE name = $1", {kCompliantName});
    return found && found->count() == 1 && found->text(0, 0) == QStringLiteral("Sì");
}

bool DatabaseArchive::setCompliantRegister(bool on)
{
    return m_db.run("INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                    {kCompliantName, on ? QStringLiteral("Sì") : QStringLiteral("No")})
        .has_value();
}

std::vector<HistoryEntry> DatabaseArchive::history() const
{
    std::vector<HistoryEntry> entries;
    const auto rows = m_db.run("SELECT array_to_json(texts), fingerprint FROM history ORDER BY position");
    if (!rows)
        return entries;
    for (int row = 0; row < rows->count(); ++row) {
        QStringList texts = textsOfJson(rows->text(row, 0));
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
                    {jsonOf(entryTexts(entry)), entry.fingerprint})
        .has_value();
}

} // namespace quadrilo::archive
