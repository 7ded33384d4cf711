#pragma once

// Writers of the JSON documents that the C functions hand out. Internal to the library;
// exported only for the tests.

#include "analysis/ai/AiInstanceVectorizationAlgorithm.h"
#include "analysis/ai/AiRasterObjectDetectionLayerRequest.h"
#include "analysis/ai/AiRasterObjectDetectionLayerResult.h"
#include "analysis/engine/AnalysisExecutionPlan.h"
#include "analysis/engine/AnalysisProgress.h"
#include "analysis/engine/AnalysisResult.h"
#include "analysis/materialize/AnalysisLayerMaterializationResult.h"
#include "analysis/raster/ChangeDetectionResult.h"
#include "vantrel.analysis_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Vantrel::Analysis::Interop {

// Compact, keys in ascending order (the order QJsonObject keeps).
VANTREL_ANALYSIS_EXPORT QString toCompactJsonText(const QJsonObject& object);

// Throws std::length_error with the family's message when a document of that many UTF-16
// units cannot be reported through an int length.
VANTREL_ANALYSIS_EXPORT void checkCallerBufferLength(qint64 units);

VANTREL_ANALYSIS_EXPORT QJsonObject planToJson(const AnalysisExecutionPlan& plan);
VANTREL_ANALYSIS_EXPORT QJsonObject resultToJson(const AnalysisResult& result);
VANTREL_ANALYSIS_EXPORT QJsonObject progressToJson(const AnalysisProgress& progress);
VANTREL_ANALYSIS_EXPORT QJsonObject layerDiagnosticsToJson(const AnalysisLayerMaterializationResult& materialization,
                                                           const QJsonObject& diagnostics);
// The features document. The layer may be null: no shapes. It is written straight as compact
// text (no JSON object in between: a large layer gives megabytes of hex), which the object form
// parses.
VANTREL_ANALYSIS_EXPORT QJsonObject layerFeaturesToJson(const Core::Layers::GisLayerVector* layer);
VANTREL_ANALYSIS_EXPORT QByteArray layerFeaturesJsonText(const Core::Layers::GisLayerVector* layer);
// The features document by the caller-buffer rule: a size query only measures it, a copy writes
// it once into the buffer. Throws std::length_error like checkCallerBufferLength.
VANTREL_ANALYSIS_EXPORT int copyLayerFeaturesJson(const Core::Layers::GisLayerVector* layer, wchar_t* buffer,
                                                  int capacity);
VANTREL_ANALYSIS_EXPORT QJsonObject changeDetectionDiagnosticsToJson(const ChangeDetectionResult& result);
// The geometry counts and the segmentation's provenance with its SHA-256.
VANTREL_ANALYSIS_EXPORT QJsonObject
instanceVectorizationDiagnosticsToJson(const AiInstanceVectorizationAlgorithm::MemoryResult& result);
// Empty for a single run; otherwise the window grid a regular scan of the result's image needs.
VANTREL_ANALYSIS_EXPORT QJsonObject objectDetectionDiagnosticsToJson(const AiRasterObjectDetectionLayerRequest& request,
                                                                     const AiRasterObjectDetectionLayerResult& result);

} // namespace Vantrel::Analysis::Interop
