/*
 * Gives the default extent of a register by walking its records through forEachProtocol, skipping
 * leftOut, counting the rest and keeping the highest leading number; an empty register gives 0 and
 * 0.
 */
#include "archive/Archive.h"

#include "store/TypedInput.h"

#include <algorithm>

namespace quadrilo::archive {

RegisterExtent Archive::extent(RegisterKind kind, const std::optional<RecordId>& leftOut) const
{
    RegisterExtent extent;
    forEachProtocol(kind, [&](const Protocol& record) {
        if (record.id == leftOut)
            return;
        extent.highest = std::max(extent.highest, store::leadingNumber(record.number()));
        ++extent.count;
    });
    return extent;
}

} // namespace quadrilo::archive
