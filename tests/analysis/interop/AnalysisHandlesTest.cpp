#include "analysis/engine/AnalysisExecutor.h"
#include "analysis/interop/AnalysisHandles.h"
#include "analysis/interop/VantrelAnalysis.h"

#include "../backends/GdalFixtures.h"
#include "../engine/TestProviders.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace Vantrel::Analysis;
using namespace Vantrel::Analysis::Interop;
using Vantrel::Core::Layers::GisLayerVector;

namespace {

QJsonObject document(int (*call)(VantrelAnalysisLayer*, wchar_t*, int), VantrelAnalysisLayer* layer)
{
    const int length = call(layer, nullptr, 0);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    call(layer, buffer.data(), length + 1);
    return QJsonDocument::fromJson(QString::fromWCharArray(buffer.data(), length).toUtf8()).object();
}

} // namespace

TEST(AnalysisHandles, LayerPointerIsTheMaterializedVectorLayer)
{
    Testing::GdalFixtures fixtures;
    const std::wstring request =
        (QStringLiteral(R"({"backend":"gdal","inputKind":"vectorfile","source":")") + fixtures.placesGpkg() +
         QStringLiteral(R"(","options":{"where":"name <> 'Bravo'"}})"))
            .toStdWString();
    VantrelAnalysisResult* result = VantrelAnalysis_Execute(request.c_str());
    ASSERT_NE(result, nullptr);
    VantrelAnalysisLayer* handle = VantrelAnalysis_MaterializeLayer(result, L"{\"name\":\"places\"}");
    ASSERT_NE(handle, nullptr);
    VantrelAnalysis_DestroyResult(result);

    auto* layer = static_cast<GisLayerVector*>(VantrelAnalysis_LayerPointer(handle));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->name(), QStringLiteral("places"));
    ASSERT_EQ(layer->count(), 3); // Alpha, Delta, Echo: Charlie has no geometry
    EXPECT_EQ(layer->items().at(2)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("Echo"));

    const QJsonObject features = document(VantrelAnalysis_LayerFeaturesJson, handle);
    EXPECT_EQ(features.value(QStringLiteral("featureCount")).toInt(), 3);
    EXPECT_EQ(features.value(QStringLiteral("geometryWkbHex")).toArray().at(0).toString(),
              QString::fromLatin1(layer->items().at(0)->toWkb().toHex()));
    VantrelAnalysis_DestroyLayer(handle);
}

TEST(AnalysisHandles, InMemoryCountsKeepTheirLow32Bits)
{
    const auto handle = makeLayerHandle(nullptr, (1LL << 32) + 7, -1, (3LL << 32), {QStringLiteral("w")},
                                        {{QStringLiteral("changedPixelCount"), QJsonValue(qint64((1LL << 32) + 7))}});
    EXPECT_EQ(handle->materialization.sourceRowCount, 7);
    EXPECT_EQ(handle->materialization.materializedCount, -1);
    EXPECT_EQ(handle->materialization.skippedCount, 0);
    EXPECT_EQ(handle->materialization.warnings, QStringList{QStringLiteral("w")});
    auto* c = reinterpret_cast<VantrelAnalysisLayer*>(handle.get());
    EXPECT_EQ(VantrelAnalysis_LayerPointer(c), nullptr);
    const QJsonObject diagnostics = document(VantrelAnalysis_LayerDiagnosticsJson, c);
    EXPECT_EQ(diagnostics.value(QStringLiteral("sourceRowCount")).toInt(), 7);
    EXPECT_EQ(diagnostics.value(QStringLiteral("changedPixelCount")).toInteger(), (1LL << 32) + 7);
}

// The job thread survives a back end that throws something that is no std::exception, so
// destroying the running job returns.
TEST(AnalysisHandles, DestroyingAJobWhoseBackendThrowsANonStandardExceptionReturns)
{
    auto provider = std::make_shared<Testing::TestProvider>(AnalysisBackend::Native,
                                                            Testing::TestProvider::Behaviour::ThrowInt);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The job must be inside the back end before it is destroyed; a job cancelled
    // before its thread runs never calls the back end at all.
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> inside = entered->get_future();
    provider->beforeFinish = [released, entered] {
        entered->set_value();
        released.wait();
    };
    AnalysisExecutor executor;
    executor.registerProvider(provider);

    auto handle = std::make_unique<AnalysisJobHandle>();
    AnalysisJobHandle* target = handle.get();
    AnalysisRequest request;
    request.operation = AnalysisOperation::Buffer;
    handle->job = executor.executeAsync(request, [target](const AnalysisProgress& report) {
        const std::lock_guard<std::mutex> lock(target->mutex);
        target->progress = report;
    });
    auto* job = reinterpret_cast<VantrelAnalysisJob*>(handle.release());
    EXPECT_EQ(VantrelAnalysis_JobIsFinished(job), 0);
    ASSERT_EQ(inside.wait_for(std::chrono::seconds(60)), std::future_status::ready);

    auto destroyed = std::async(std::launch::async, [job] { VantrelAnalysis_DestroyJob(job); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(provider->executeCalls.load(), 1);
}
