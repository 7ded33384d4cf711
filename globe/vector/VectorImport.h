#pragma once

// One layer of a vector file, or one page or cell of it, imported into a
// result the globe can draw; or the layers of a file listed, or its source
// registered for cells to stream from.

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorProgress.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

class VectorQueryCursor;
class VectorSourceSession;
struct VectorImportProfile;

// Synchronous, on any thread; calls that share `session` run one at a time.
// Failures after the start end in the result's `error` (and `budgetExceeded`
// for budget refusals), never as exceptions. A paged import hands back the
// `cursor` of the previous page's result; a new cursor comes in the result.
VANTREL_GLOBE_EXPORT VectorImportResult importVector(const QString& path, int layerIndex, const QString& sourceCrs,
    const std::atomic<bool>& cancel, const QJsonObject& settings, VectorProgressFunction progress,
    std::shared_ptr<VectorSourceSession> session, std::shared_ptr<VectorQueryCursor> cursor,
    VectorImportProfile* profile);

} // namespace Vantrel3D::GlobeRuntime
