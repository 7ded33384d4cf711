#include "analysis/engine/AnalysisEnums.h"
#include "analysis/interop/AnalysisJsonReaders.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Vantrel::Analysis;
using namespace Vantrel::Analysis::Interop;

namespace {

std::wstring wide(const char* text)
{
    return QString::fromUtf8(text).toStdWString();
}

AnalysisRequest request(const char* text)
{
    return parseAnalysisRequest(wide(text).c_str());
}

std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace

TEST(AnalysisJsonReaders, NullEmptyAndEmptyObjectGiveTheDefaultRequest)
{
    for (const AnalysisRequest& r : {parseAnalysisRequest(nullptr), request(""), request("{}")}) {
        EXPECT_EQ(r.operation, AnalysisOperation::AttributeFilter);
        EXPECT_EQ(r.backend, AnalysisBackend::Auto);
        EXPECT_EQ(r.inputKind, AnalysisInputKind::Unknown);
        EXPECT_EQ(r.featureCount, 0);
        EXPECT_EQ(r.estimatedBytes, 0);
        EXPECT_EQ(r.maximumRowsTransferred, 0);
        EXPECT_EQ(r.maximumBytesTransferred, 0);
        EXPECT_FALSE(r.remote);
        EXPECT_FALSE(r.hasAttributeFilter);
        EXPECT_FALSE(r.hasSpatialFilter);
        EXPECT_FALSE(r.projectionRequired);
        EXPECT_TRUE(r.allowMixedPlan);
        EXPECT_TRUE(r.source.isEmpty());
        EXPECT_TRUE(r.options.isEmpty());
    }
}

TEST(AnalysisJsonReaders, MalformedDocumentsFailWithTheirOwnMessage)
{
    for (const char* text : {"[]", "null", "not json", "{\"operation\": 3", "42", "\"text\""}) {
        SCOPED_TRACE(text);
        const std::wstring w = wide(text);
        EXPECT_EQ(failureOf([&] { parseAnalysisRequest(w.c_str()); }), "Analysis request must be a JSON object.");
        EXPECT_EQ(failureOf([&] { parseMaterializerOptions(w.c_str()); }),
                  "Analysis materializer options must be a JSON object.");
        EXPECT_EQ(failureOf([&] { parseChangeDetectionRequest(w.c_str()); }),
                  "Change-detection request must be a JSON object.");
        EXPECT_EQ(failureOf([&] { parseAiObjectDetectionRequest(w.c_str()); }),
                  "AI object-detection request must be a JSON object.");
        EXPECT_EQ(failureOf([&] { parseAiInstanceVectorizationRequest(w.c_str()); }),
                  "AI instance-vectorization request must be a JSON object.");
    }
}

TEST(AnalysisJsonReaders, EnumeratedKeysTakeNumbersAndTrimmedLowerCaseNames)
{
    struct Case {
        const char* json;
        int operation;
    };
    const Case cases[] = {
        {R"({"operation":"  BuFfEr "})", 3},   {R"({"operation":3})", 3},
        {R"({"operation":3.5})", 0},           {R"({"operation":42})", 42},
        {R"({"operation":"bufer"})", 0},       {R"({"operation":"spatial filter"})", 0},
        {R"({"operation":"Validate"})", 9},    {R"({"operation":true})", 0},
        {R"({"operation":4294967296})", 0},    {R"({"operation":-1})", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(static_cast<int>(request(c.json).operation), c.operation);
    }
    EXPECT_EQ(analysisOperationName(request(R"({"operation":42})").operation), QStringLiteral("Unknown"));
    EXPECT_EQ(request(R"({"backend":"DuckDB"})").backend, AnalysisBackend::DuckDb);
    EXPECT_EQ(request(R"({"backend":" GDAL"})").backend, AnalysisBackend::Gdal);
    EXPECT_EQ(request(R"({"inputKind":"GeoParquet"})").inputKind, AnalysisInputKind::GeoParquet);
    EXPECT_EQ(request(R"({"inputKind":"memory vector"})").inputKind, AnalysisInputKind::Unknown);
}

TEST(AnalysisJsonReaders, IntegerRealAndBooleanRules)
{
    EXPECT_EQ(request(R"({"featureCount":"1000"})").featureCount, 0);
    EXPECT_EQ(request(R"({"featureCount":1e3})").featureCount, 1000);
    EXPECT_EQ(request(R"({"featureCount":10.5})").featureCount, 0);
    EXPECT_EQ(request(R"({"featureCount":9007199254740992})").featureCount, 9007199254740992LL);
    EXPECT_EQ(request(R"({"featureCount":1e300})").featureCount, 0);
    EXPECT_TRUE(request(R"({"allowMixedPlan":0})").allowMixedPlan);
    EXPECT_FALSE(request(R"({"allowMixedPlan":false})").allowMixedPlan);
    EXPECT_FALSE(request(R"({"remote":1})").remote);
    EXPECT_TRUE(request(R"({"remote":true})").remote);
    EXPECT_TRUE(request(R"({"source":7})").source.isEmpty());
    EXPECT_EQ(request(R"({"source":"a.gpkg"})").source, QStringLiteral("a.gpkg"));

    const AnalysisRequest withOptions = request(R"({"options":{"where":"x > 1","limit":5,"flag":true}})");
    EXPECT_EQ(withOptions.options.value(QStringLiteral("where")).toString(), QStringLiteral("x > 1"));
    EXPECT_EQ(withOptions.options.value(QStringLiteral("limit")).toInt(), 5);
    EXPECT_TRUE(withOptions.options.value(QStringLiteral("flag")).toBool());
    EXPECT_TRUE(request(R"({"options":[1,2]})").options.isEmpty());

    const std::wstring cd = wide(R"({"beforeBandIndex":"2","afterBandIndex":2,"modelBandIndex":2.5,)"
                                 R"("differenceThreshold":3,"probabilityThreshold":"0.7","connectivity":8})");
    const ChangeDetectionRequest change = parseChangeDetectionRequest(cd.c_str());
    EXPECT_EQ(change.beforeBandIndex, 1);
    EXPECT_EQ(change.afterBandIndex, 2);
    EXPECT_EQ(change.modelBandIndex, 1);
    EXPECT_EQ(change.differenceThreshold, 3.0);
    EXPECT_EQ(change.probabilityThreshold, 0.5);
    EXPECT_EQ(change.connectivity, 8);
}

TEST(AnalysisJsonReaders, ChangeDetectionPathAndDefaults)
{
    struct Case {
        const char* json;
        ChangeDetectionPath path;
    };
    const Case cases[] = {
        {R"({"path":"MODEL"})", ChangeDetectionPath::Model},      {R"({"path":"model"})", ChangeDetectionPath::Model},
        {R"({"path":"models"})", ChangeDetectionPath::Difference}, {R"({"path":" model"})", ChangeDetectionPath::Difference},
        {R"({"path":1})", ChangeDetectionPath::Difference},        {R"({})", ChangeDetectionPath::Difference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::wstring w = wide(c.json);
        EXPECT_EQ(parseChangeDetectionRequest(w.c_str()).path, c.path);
    }
    const ChangeDetectionRequest defaults = parseChangeDetectionRequest(nullptr);
    EXPECT_EQ(defaults.layerName, QStringLiteral("change-detection"));
    EXPECT_EQ(defaults.probabilityThreshold, 0.5);
    EXPECT_EQ(defaults.differenceThreshold, 0.0);
    EXPECT_EQ(defaults.connectivity, 4);
    EXPECT_EQ(defaults.beforeBandIndex, 1);
    EXPECT_TRUE(defaults.targetCrs.isEmpty());
}

TEST(AnalysisJsonReaders, MaterializerOptionsPresentKeysReplaceFields)
{
    const AnalysisLayerMaterializerOptions defaults = parseMaterializerOptions(L"{}");
    EXPECT_EQ(defaults.name, QStringLiteral("Analysis result"));
    EXPECT_EQ(defaults.geometryColumn, QStringLiteral("geometry"));
    EXPECT_TRUE(defaults.buildSpatialIndex);
    EXPECT_FALSE(defaults.skipInvalidGeometries);

    const AnalysisLayerMaterializerOptions wrong =
        parseMaterializerOptions(L"{\"name\":5,\"geometryColumn\":null,\"buildSpatialIndex\":1}");
    EXPECT_TRUE(wrong.name.isEmpty());
    EXPECT_TRUE(wrong.geometryColumn.isEmpty());
    EXPECT_FALSE(wrong.buildSpatialIndex);

    const AnalysisLayerMaterializerOptions set =
        parseMaterializerOptions(L"{\"name\":\"Parks\",\"geometryColumn\":\"geom\",\"skipInvalidGeometries\":true}");
    EXPECT_EQ(set.name, QStringLiteral("Parks"));
    EXPECT_EQ(set.geometryColumn, QStringLiteral("geom"));
    EXPECT_TRUE(set.skipInvalidGeometries);
}

TEST(AnalysisJsonReaders, TextOutsideTheBasicPlaneIsRead)
{
    const ChangeDetectionRequest r = parseChangeDetectionRequest(L"{\"layerName\":\"\U0001F30D m\u00e4p\"}");
    EXPECT_EQ(r.layerName, QString::fromUtf8("\xF0\x9F\x8C\x8D m\xC3\xA4p"));
}

TEST(AnalysisJsonReaders, ObjectDetectionRequestDefaultsAndFallbacks)
{
    for (const char* text : {"", "{}", R"({"provider":7,"intraOpThreads":"2","interOpThreads":1.5,)"
                                       R"("enableMemoryPattern":0,"layerName":5,"buildSpatialIndex":"false",)"
                                       R"("windowSize":"512","overlap":null,"nmsThreshold":"0.5"})"}) {
        SCOPED_TRACE(text);
        const std::wstring w = wide(text);
        const AiRasterObjectDetectionLayerRequest r = parseAiObjectDetectionRequest(w.c_str());
        EXPECT_TRUE(r.modelPackagePath.isEmpty());
        EXPECT_TRUE(r.rasterPath.isEmpty());
        EXPECT_EQ(r.sessionOptions.provider, Vantrel::AI::AiExecutionProvider::Auto);
        EXPECT_EQ(r.sessionOptions.intraOpThreads, 0);
        EXPECT_EQ(r.sessionOptions.interOpThreads, 0);
        EXPECT_TRUE(r.sessionOptions.enableMemoryPattern);
        EXPECT_EQ(r.layerName, QStringLiteral("detections"));
        EXPECT_TRUE(r.buildSpatialIndex);
        EXPECT_EQ(r.windowSize, 0);
        EXPECT_EQ(r.overlap, 0);
        EXPECT_EQ(r.nmsThreshold, 0.3);
    }
    const std::wstring full = wide(R"({"modelPackagePath":"/m","rasterPath":"/r.png","provider":"CPU",)"
                                   R"("intraOpThreads":2,"interOpThreads":3,"enableMemoryPattern":false,)"
                                   R"("layerName":" cars ","buildSpatialIndex":false,"windowSize":512,)"
                                   R"("overlap":64,"nmsThreshold":-1})");
    const AiRasterObjectDetectionLayerRequest r = parseAiObjectDetectionRequest(full.c_str());
    EXPECT_EQ(r.modelPackagePath, QStringLiteral("/m"));
    EXPECT_EQ(r.rasterPath, QStringLiteral("/r.png"));
    EXPECT_EQ(r.sessionOptions.provider, Vantrel::AI::AiExecutionProvider::CPU);
    EXPECT_EQ(r.sessionOptions.intraOpThreads, 2);
    EXPECT_EQ(r.sessionOptions.interOpThreads, 3);
    EXPECT_FALSE(r.sessionOptions.enableMemoryPattern);
    EXPECT_EQ(r.layerName, QStringLiteral(" cars "));
    EXPECT_FALSE(r.buildSpatialIndex);
    EXPECT_EQ(r.windowSize, 512);
    EXPECT_EQ(r.overlap, 64);
    EXPECT_EQ(r.nmsThreshold, -1.0);
}

TEST(AnalysisJsonReaders, ExecutionProviderNames)
{
    using Vantrel::AI::AiExecutionProvider;
    const struct {
        const char* text;
        AiExecutionProvider provider;
    } known[] = {{"", AiExecutionProvider::Auto},        {"auto", AiExecutionProvider::Auto},
                 {"AUTO", AiExecutionProvider::Auto},    {"cpu", AiExecutionProvider::CPU},
                 {"Cpu", AiExecutionProvider::CPU},      {"CUDA", AiExecutionProvider::CUDA},
                 {"DirectML", AiExecutionProvider::DirectML}, {"coreml", AiExecutionProvider::CoreML}};
    for (const auto& c : known)
        EXPECT_EQ(parseExecutionProvider(QString::fromUtf8(c.text)), c.provider) << c.text;
    for (const char* text : {" cpu", "cpu ", "gpu", "tensorrt"}) {
        EXPECT_EQ(failureOf([&] { parseExecutionProvider(QString::fromUtf8(text)); }),
                  std::string("Unknown AI execution provider: ") + text);
    }
    const std::wstring w = wide(R"({"provider":" cpu"})");
    EXPECT_EQ(failureOf([&] { parseAiObjectDetectionRequest(w.c_str()); }), "Unknown AI execution provider:  cpu");
}

TEST(AnalysisJsonReaders, InstanceVectorizationRequestDefaultsAndFallbacks)
{
    for (const char* text : {"", "{}", R"({"provider":false,"intraOpThreads":"2","interOpThreads":2.5,)"
                                       R"("enableMemoryPattern":1,"labelRasterPath":3,"layerName":[],)"
                                       R"("instanceIdField":{},"connectivity":"8","targetCrs":4326,)"
                                       R"("validateGeometries":"no","repairInvalidGeometries":0,)"
                                       R"("outputPath":"/o.json","driverName":"GPKG","overwrite":false})"}) {
        SCOPED_TRACE(text);
        const std::wstring w = wide(text);
        const AiInstanceVectorizationRequest r = parseAiInstanceVectorizationRequest(w.c_str());
        EXPECT_TRUE(r.segmentation.modelPackagePath.isEmpty());
        EXPECT_TRUE(r.segmentation.rasterPath.isEmpty());
        EXPECT_EQ(r.segmentation.sessionOptions.provider, Vantrel::AI::AiExecutionProvider::Auto);
        EXPECT_EQ(r.segmentation.sessionOptions.intraOpThreads, 0);
        EXPECT_EQ(r.segmentation.sessionOptions.interOpThreads, 0);
        EXPECT_TRUE(r.segmentation.sessionOptions.enableMemoryPattern);
        EXPECT_TRUE(r.labelRasterPath.isEmpty());
        EXPECT_EQ(r.layerName, QStringLiteral("instances"));
        EXPECT_EQ(r.instanceIdField, QStringLiteral("instance_id"));
        EXPECT_EQ(r.connectivity, 4); // "8" is text, not a number
        EXPECT_TRUE(r.targetCrs.isEmpty());
        EXPECT_TRUE(r.validateGeometries);
        EXPECT_TRUE(r.repairInvalidGeometries);
        // Keys the document does not define keep the record's defaults.
        EXPECT_TRUE(r.outputPath.isEmpty());
        EXPECT_EQ(r.driverName, QStringLiteral("GeoJSON"));
        EXPECT_TRUE(r.overwrite);
    }
    const std::wstring full = wide(R"({"modelPackagePath":"/m","rasterPath":"/r.tif","provider":"cuda",)"
                                   R"("intraOpThreads":4,"interOpThreads":1,"enableMemoryPattern":false,)"
                                   R"("labelRasterPath":" /l.tif","layerName":"b","instanceIdField":"id",)"
                                   R"("connectivity":8,"targetCrs":"EPSG:4326","validateGeometries":false,)"
                                   R"("repairInvalidGeometries":false})");
    const AiInstanceVectorizationRequest r = parseAiInstanceVectorizationRequest(full.c_str());
    EXPECT_EQ(r.segmentation.modelPackagePath, QStringLiteral("/m"));
    EXPECT_EQ(r.segmentation.rasterPath, QStringLiteral("/r.tif"));
    EXPECT_EQ(r.segmentation.sessionOptions.provider, Vantrel::AI::AiExecutionProvider::CUDA);
    EXPECT_EQ(r.segmentation.sessionOptions.intraOpThreads, 4);
    EXPECT_EQ(r.segmentation.sessionOptions.interOpThreads, 1);
    EXPECT_FALSE(r.segmentation.sessionOptions.enableMemoryPattern);
    EXPECT_EQ(r.labelRasterPath, QStringLiteral(" /l.tif"));
    EXPECT_EQ(r.layerName, QStringLiteral("b"));
    EXPECT_EQ(r.instanceIdField, QStringLiteral("id"));
    EXPECT_EQ(r.connectivity, 8);
    EXPECT_EQ(r.targetCrs, QStringLiteral("EPSG:4326"));
    EXPECT_FALSE(r.validateGeometries);
    EXPECT_FALSE(r.repairInvalidGeometries);

    const std::wstring bad = wide(R"({"provider":"npu"})");
    EXPECT_EQ(failureOf([&] { parseAiInstanceVectorizationRequest(bad.c_str()); }), "Unknown AI execution provider: npu");
}
