#pragma once

// The list of a register kept on the shared archive's server: as many rows as
// the register (or the search) has, each page of records fetched when it is
// first shown. What another workstation registers, changes or cancels shows
// within a moment, the search, the scroll and the choice kept: new records
// come at the end, changed ones in place.

#include "archive/DatabaseArchive.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace quadrilo::protocol {

class SharedRegisterListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // Listens on database, which must outlive the model.
    explicit SharedRegisterListModel(archive::Database& database, QObject* parent = nullptr);
    ~SharedRegisterListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The register and the search shown; the list reads it anew.
    void setQuery(const archive::ProtocolQuery& query);
    const archive::ProtocolQuery& query() const { return m_query; }
    // The record on that row, read from the server if it was not yet; null
    // when the server failed (told by failed()).
    const archive::Protocol* protocolAt(int row) const;
    // Reads what other workstations did since: called when the server
    // says so, and by whoever knows better.
    void refresh();
    // The row of that record, among those read and the last page.
    std::optional<int> rowOf(const archive::RecordId& id) const;
    // Whether a record read is cancelled.
    bool anyCancelledRead() const;

signals:
    // The server could not be read: the text says why, in Italian.
    void failed(const QString& text) const;

private:
    void heard();
    // Watches the connection's socket, which a reopened connection changes;
    // while the connection is lost, tries again every few seconds.
    void watchSocket();

    archive::Database& m_database;
    archive::DatabaseArchive m_archive;
    archive::ProtocolQuery m_query;
    QStringList m_headers;
    bool m_yearly = false;
    long long m_total = 0;
    mutable std::map<long long, std::vector<archive::Protocol>> m_pages;   // by page
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer* m_retry = nullptr;
};

} // namespace quadrilo::protocol
