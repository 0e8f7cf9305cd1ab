#pragma once

// What the legal register needs of a store of records: the records of a
// register, their cancellation marks and fingerprints, the history, and the
// register's setting. The workbook is one store; a database server is another.

#include "archive/Records.h"

#include <functional>
#include <optional>
#include <vector>

namespace quadrilo::archive {

// How many records a register holds, and its highest number (a text's
// leading number).
struct RegisterExtent {
    std::size_t count = 0;
    double highest = 0;
};

class Archive {
public:
    virtual ~Archive() = default;

    // The records of a register in the store's order, one at a time; false
    // when the store stopped short (a server lost midway).
    virtual bool forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const = 0;
    virtual std::optional<Protocol> protocol(const RecordId& id) const = 0;
    // The register's extent, leftOut not counted.
    virtual RegisterExtent extent(RegisterKind kind, const std::optional<RecordId>& leftOut) const;
    // Write the cancellation mark, and the fingerprint of the record's last
    // history entry; false when the store refuses.
    virtual bool setCancellation(const RecordId& id, const Cancellation& cancellation) = 0;
    virtual bool setFingerprint(const RecordId& id, const QString& fingerprint) = 0;

    // "Registro conforme al DPR 445/2000".
    virtual bool compliantRegister() const = 0;
    virtual bool setCompliantRegister(bool on) = 0;

    // Every entry, oldest first.
    virtual std::vector<HistoryEntry> history() const = 0;
    // The same one at a time, for a store too large to hold them at once;
    // false when the store stopped short.
    virtual bool forEachHistoryEntry(const std::function<void(const HistoryEntry&)>& visit) const
    {
        for (const HistoryEntry& entry : history())
            visit(entry);
        return true;
    }
    // The fingerprint of the last entry, "" when there is none.
    virtual QString lastFingerprint() const = 0;
    virtual bool hasHistory() const = 0;
    // Adds an entry after the last; false when the store refuses.
    virtual bool appendHistory(const HistoryEntry& entry) = 0;

    // Around a change made of several writes (a setting and its history
    // entry), made by whoever holds the archive: on a database server one
    // transaction under the writers' lock. finishChange(false) undoes it;
    // it gives whether the change is kept.
    virtual bool beginChange() { return true; }
    virtual bool finishChange(bool done) { return done; }
};

} // namespace quadrilo::archive
