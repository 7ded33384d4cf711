#pragma once

#include <QList>

namespace Vantrel::Core::Spatial {

// One page of a paged search: the ids found, in traversal order.
struct SearchCursorPage {
    QList<int> shapeIds;
    quint64 visitedEntries = 0;
    bool exhausted = false;
    bool valid = true;
};

} // namespace Vantrel::Core::Spatial
