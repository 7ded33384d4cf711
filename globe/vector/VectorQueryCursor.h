#pragma once

// The paging state of a paged import: made on the first page, returned in the
// result and handed back with every later page request.

#include "viewer/data/GdalShapefileFeatureSource.h"

#include "vantrel.globe_export.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VectorSourceSession;

// Held by std::shared_ptr; used by one import at a time, under its session's lock.
class VANTREL_GLOBE_EXPORT VectorQueryCursor {
public:
    VectorQueryCursor();
    VectorQueryCursor(const VectorQueryCursor&) = delete;
    VectorQueryCursor& operator=(const VectorQueryCursor&) = delete;
    ~VectorQueryCursor();

    std::shared_ptr<VectorSourceSession> session;
    std::uint64_t openGeneration = 0; // the session's feature-source opens when made
    std::unique_ptr<Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource::QueryCursor> queryCursor;
    QString queryKey;
    std::shared_ptr<void> pageLease; // pays for the capacity of `pageIds`
    std::vector<int> pageIds; // the last delivered page
    QString currentCellKey;
    QStringList completedCellKeys;
    int nextOffset = 0;
    int lastPageOffset = -1;
    int pageSize = 0;
    bool exhausted = false;
};

} // namespace Vantrel3D::GlobeRuntime
