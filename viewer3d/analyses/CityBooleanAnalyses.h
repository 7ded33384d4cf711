#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/analyses/CityBooleanSubmission.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel3D {

// The committed Boolean results of one scene, in commit order, within fixed
// budgets (32 layers, 100000 result triangles in all). Copies share the
// layers. Not synchronised: use from one thread at a time.
class VANTREL_VIEWER3D_EXPORT CityBooleanAnalyses {
public:
    using Layer = std::shared_ptr<const CityBooleanAnalysisLayer>;
    using SceneRevision = std::function<std::pair<QString, std::uint64_t>()>;

    CityBooleanAnalyses();
    CityBooleanAnalyses(const CityBooleanAnalyses& other);
    CityBooleanAnalyses(CityBooleanAnalyses&& other) noexcept;
    CityBooleanAnalyses& operator=(const CityBooleanAnalyses& other);
    CityBooleanAnalyses& operator=(CityBooleanAnalyses&& other) noexcept;
    ~CityBooleanAnalyses();

    const std::vector<Layer>& layers() const;
    void clear();

    // Verifies the worker's result bytes against the submission and appends
    // them as a new layer, only while `sceneRevision` still reports the
    // submission's scene id and revision (checked before, during and after
    // the verification). Throws on any refusal and leaves the collection
    // exactly as it was; whatever `cancel` (may be empty) throws passes.
    void commit(const CityBooleanSubmission& submission, const QByteArray& resultBytes,
        const SceneRevision& sceneRevision, const std::function<void()>& cancel);

private:
    std::vector<Layer> m_layers;
};

} // namespace Vantrel3D
