/*
 * A table model that shows one register, or both, from the shared database. It counts the rows
 * with one query and reads the records lazily in pages of kPageSize, cached by page number. It
 * listens on the archive's changes channel. A notice is picked up through a socket notifier on the
 * connection and through a twice-a-second poll. heard() refreshes only when the notice concerns
 * the query shown. refresh resets the model when rows were lost, appends rows when some were
 * added, and otherwise drops the cache and reports every cell changed. While the connection has no
 * socket, a single-shot timer retries refresh after 2 s.
 */
#include "register/SharedRegisterList.h"

#include "register/RegisterList.h"
#include "store/Layout.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace quadrilo::protocol {

namespace {

// Row 300 is on page 2 (300 / 128), at offset 44.
constexpr int kPageSize = 128;

} // namespace

SharedRegisterListModel::SharedRegisterListModel(archive::Database& database, QObject* parent)
    : QAbstractTableModel(parent), m_database(database), m_archive(database), m_retry(new QTimer(this))
{
    // The retry is single-shot. watchSocket starts it again for as long as the socket stays
    // missing.
    m_retry->setSingleShot(true);
    m_retry->setInterval(2000);
    connect(m_retry, &QTimer::timeout, this, &SharedRegisterListModel::refresh);
    // A notice that arrived while another statement ran on the connection
    // waits in libpq's queue, where the socket's signal no longer points:
    // looked for twice a second too.
    auto* poll = new QTimer(this);
    poll->setInterval(500);
    connect(poll, &QTimer::timeout, this, &SharedRegisterListModel::heard);
    poll->start();
    m_database.listen(archive::DatabaseArchive::kChangesChannel);
    // An empty query loads the default register, counts it and begins watching the socket.
    setQuery({});
}

void SharedRegisterListModel::watchSocket()
{
    const int socket = m_database.socket();
    // A negative socket means there is no connection. The notifier is dropped, and a retry is
    // started unless one is already pending.
    if (socket < 0) {
        m_notifier.reset();
        if (!m_retry->isActive())
            m_retry->start();
        return;
    }
    // The same socket keeps its notifier so heard() is not connected twice. A reopened connection
    // with a new socket gets a new notifier.
    if (m_notifier && m_notifier->socket() == socket)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SharedRegisterListModel::heard);
}

SharedRegisterListModel::~SharedRegisterListModel() = default;

int SharedRegisterListModel::rowCount(const QModelIndex& parent) const
{
    // m_total is a long long and is clamped to the largest int for Qt's row count.
    return parent.isValid() ? 0 : static_cast<int>(std::min<long long>(m_total, std::numeric_limits<int>::max()));
}

int SharedRegisterListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

const archive::Protocol* SharedRegisterListModel::protocolAt(int row) const
{
    if (row < 0 || row >= m_total)
        return nullptr;
    const long long page = row / kPageSize;
    auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        // The method is const but fills the mutable page cache. On a failed read it emits failed()
        // and returns null, and the page stays unread so a later call tries again.
        const auto read = m_archive.protocolPage(m_query, page * kPageSize, kPageSize, m_total);
        if (!read) {
            emit failed(m_database.lastError());
            return nullptr;
        }
        found = m_pages.emplace(page, std::move(*read)).first;
    }
    // Row 300 on page 2 gives offset 300 − 256 = 44. A page that came back shorter than expected
    // gives null for its missing rows.
    const auto at = static_cast<std::size_t>(row - page * kPageSize);
    return at < found->second.size() ? &found->second[at] : nullptr;
}

QVariant SharedRegisterListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    const archive::Protocol* record = protocolAt(index.row());
    if (!record)
        return {};
    return registerCellData(role, record->cancellation.has_value(), index.column() == 0, [&] {
        // Column kFieldCount exists only for both registers, as the added "Registro" column.
        // Column 0 shows the number formatted with the yearly flag. The other columns show the
        // stored field at the same index.
        if (index.column() == static_cast<int>(archive::kFieldCount))
            return archive::registerName(record->id.kind);
        return index.column() == 0 ? archive::numberText(record->fields, m_yearly)
                                   : record->fields[static_cast<std::size_t>(index.column())];
    });
}

QVariant SharedRegisterListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return registerHeaderData(m_headers, section, orientation, role);
}

void SharedRegisterListModel::setQuery(const archive::ProtocolQuery& query)
{
    beginResetModel();
    m_query = query;
    // Headers are cut to the stored fields. The register column is added only below, for both
    // registers.
    m_headers = store::layout::registerHeaders(query.kind).mid(0, static_cast<int>(archive::kFieldCount));
    // Both registers: their senders and addressees share the column.
    if (query.bothRegisters) {
        m_headers[store::layout::reg::kCorrespondent - 1] = QStringLiteral("Mittente/Destinatario");
        m_headers << QStringLiteral("Registro");
    }
    m_yearly = m_archive.compliantRegister();
    m_pages.clear();
    const auto total = m_archive.countProtocols(m_query);
    // A failed count shows an empty list. The model is reset first, so failed() is emitted against
    // the empty list.
    m_total = total.value_or(0);
    endResetModel();
    if (!total)
        emit failed(m_database.lastError());
    watchSocket();
}

std::optional<int> SharedRegisterListModel::rowOf(const archive::RecordId& id) const
{
    // The search covers only pages already cached and gives the row as page × 128 + offset.
    const auto find = [&]() -> std::optional<int> {
        for (const auto& [page, records] : m_pages)
            for (std::size_t i = 0; i < records.size(); ++i)
                if (records[i].id == id)
                    return static_cast<int>(page * kPageSize + static_cast<long long>(i));
        return std::nullopt;
    };
    if (const auto row = find())
        return row;
    // A record just registered is on the last page.
    if (rowCount() > 0 && protocolAt(rowCount() - 1))
        return find();
    return std::nullopt;
}

bool SharedRegisterListModel::anyCancelledRead() const
{
    for (const auto& [page, records] : m_pages)
        for (const archive::Protocol& record : records)
            if (record.cancellation)
                return true;
    return false;
}

void SharedRegisterListModel::heard()
{
    // Each notice names a register. With both registers shown, any notice at all triggers a
    // refresh.
    const QStringList registers = m_database.takeNotifications();
    if (registers.contains(archive::registerName(m_query.kind)) || (m_query.bothRegisters && !registers.isEmpty()))
        refresh();
    else
        watchSocket();
}

void SharedRegisterListModel::refresh()
{
    const auto total = m_archive.countProtocols(m_query);
    // The socket is checked after the count, which may have reconnected the database.
    watchSocket();
    if (!total) {
        emit failed(m_database.lastError());
        return;
    }
    // Fewer rows means some left the register, so the rows below them moved and a full reset is
    // needed.
    if (*total < m_total) {
        // Records left the register: the rows below moved.
        setQuery(m_query);
        return;
    }
    // Changed in place: read again when shown.
    m_pages.clear();
    // Growth is shown as rows inserted at the end; going from 250 to 253 inserts rows 250–252.
    if (*total > m_total) {
        beginInsertRows({}, static_cast<int>(m_total), static_cast<int>(*total - 1));
        m_total = *total;
        endInsertRows();
    }
    // All cached pages were dropped, so every visible cell is reported changed and read again when
    // shown.
    if (m_total > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

} // namespace quadrilo::protocol
