#include "analysis/interop/AnalysisHandles.h"

namespace Vantrel::Analysis::Interop {

namespace {

int low32(std::int64_t value)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

} // namespace

std::unique_ptr<AnalysisLayerHandle> makeLayerHandle(std::unique_ptr<Core::Layers::GisLayerVector> layer,
                                                     std::int64_t sourceRowCount, std::int64_t materializedCount,
                                                     std::int64_t skippedCount, QStringList warnings,
                                                     QJsonObject diagnostics)
{
    auto handle = std::make_unique<AnalysisLayerHandle>();
    handle->materialization.layer = std::move(layer);
    handle->materialization.sourceRowCount = low32(sourceRowCount);
    handle->materialization.materializedCount = low32(materializedCount);
    handle->materialization.skippedCount = low32(skippedCount);
    handle->materialization.warnings = std::move(warnings);
    handle->diagnostics = std::move(diagnostics);
    return handle;
}

} // namespace Vantrel::Analysis::Interop
