#include "ai/runtime/AiModelManifestLoader.h"
#include "ai/runtime/AiModelManifestWriter.h"
#include "tests/support/TestFileSizeLimit.h"
#include "AiTestManifests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Vantrel::AI;
using Vantrel::Testing::runUnderFileSizeLimit;
using Vantrel::AI::Testing::validManifest;

namespace {

AiModelManifest read(const char* json)
{
    return AiModelManifestLoader::fromJson(QByteArray(json));
}

std::string readError(const char* json)
{
    try {
        read(json);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

void expectSameTensors(const QList<AiTensorSpec>& a, const QList<AiTensorSpec>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].dataType, b[i].dataType);
        EXPECT_EQ(a[i].layout, b[i].layout);
        EXPECT_EQ(a[i].shape, b[i].shape);
    }
}

void expectSameManifest(const AiModelManifest& a, const AiModelManifest& b)
{
    EXPECT_EQ(a.schemaVersion, b.schemaVersion);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.task, b.task);
    EXPECT_EQ(a.modelPath, b.modelPath);
    EXPECT_EQ(a.modelSha256, b.modelSha256);
    EXPECT_EQ(a.description, b.description);
    expectSameTensors(a.inputs, b.inputs);
    expectSameTensors(a.outputs, b.outputs);
    ASSERT_EQ(a.inputAdapters.size(), b.inputAdapters.size());
    for (qsizetype i = 0; i < a.inputAdapters.size(); ++i) {
        const auto &x = a.inputAdapters[i], &y = b.inputAdapters[i];
        EXPECT_EQ(x.tensor, y.tensor);
        EXPECT_EQ(x.source, y.source);
        EXPECT_EQ(x.bands, y.bands);
        EXPECT_EQ(x.colorSpace, y.colorSpace);
        EXPECT_EQ(x.resize, y.resize);
        EXPECT_EQ(x.padding, y.padding);
        EXPECT_EQ(x.options, y.options);
    }
    ASSERT_EQ(a.outputDecoders.size(), b.outputDecoders.size());
    for (qsizetype i = 0; i < a.outputDecoders.size(); ++i) {
        const auto &x = a.outputDecoders[i], &y = b.outputDecoders[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.tensor, y.tensor);
        EXPECT_EQ(x.activation, y.activation);
        EXPECT_EQ(x.channelAxis, y.channelAxis);
        EXPECT_EQ(x.threshold, y.threshold);
        EXPECT_EQ(x.options, y.options);
    }
    ASSERT_EQ(a.materializations.size(), b.materializations.size());
    for (qsizetype i = 0; i < a.materializations.size(); ++i) {
        const auto &x = a.materializations[i], &y = b.materializations[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.decoder, y.decoder);
        EXPECT_EQ(x.crsPolicy, y.crsPolicy);
        EXPECT_EQ(x.nodataPolicy, y.nodataPolicy);
        EXPECT_EQ(x.options, y.options);
    }
    EXPECT_EQ(a.normalization.mean, b.normalization.mean);
    EXPECT_EQ(a.normalization.standardDeviation, b.normalization.standardDeviation);
    EXPECT_EQ(a.normalization.scale, b.normalization.scale);
    EXPECT_EQ(a.tiling.width, b.tiling.width);
    EXPECT_EQ(a.tiling.height, b.tiling.height);
    EXPECT_EQ(a.tiling.overlapX, b.tiling.overlapX);
    EXPECT_EQ(a.tiling.overlapY, b.tiling.overlapY);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.provenance.sourceUrl, b.provenance.sourceUrl);
    EXPECT_EQ(a.provenance.repository, b.provenance.repository);
    EXPECT_EQ(a.provenance.revision, b.provenance.revision);
    EXPECT_EQ(a.provenance.license, b.provenance.license);
    EXPECT_EQ(a.provenance.licenseUrl, b.provenance.licenseUrl);
    EXPECT_EQ(a.provenance.attribution, b.provenance.attribution);
    EXPECT_EQ(a.metadata, b.metadata);
}

AiModelManifest richManifest()
{
    AiModelManifest m = validManifest();
    m.modelSha256 = QStringLiteral("ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789");
    m.description = QStringLiteral("Land cover, \"quoted\" and non-ASCII: Zürich");
    m.inputAdapters[0].colorSpace = QStringLiteral("rgb");
    m.inputAdapters[0].options.insert(QStringLiteral("gain"), 1.5);
    m.outputDecoders[0].channelAxis = -3;
    m.outputDecoders[0].threshold = 0.25;
    m.outputDecoders[0].options.insert(QStringLiteral("role"), QStringLiteral("mask"));
    AiMaterializationSpec mat;
    mat.kind = AiOutputKind::Mask;
    mat.decoder = QStringLiteral("classes");
    mat.crsPolicy = QStringLiteral("target");
    mat.options.insert(QStringLiteral("list"), QVariantList{QStringLiteral("a"), 2.0});
    m.materializations = {mat};
    m.normalization = {{0.1, 0.2, 0.3}, {0.5, 0.5, 0.25}, 255.0};
    m.tiling = {256, 128, 16, 8};
    m.labels = {QStringLiteral("water"), QStringLiteral("forest")};
    m.provenance = {QStringLiteral("https://example.org/m"), QStringLiteral("repo"), QStringLiteral("r1"),
                    QStringLiteral("MIT"), QStringLiteral("https://example.org/l"), QStringLiteral("someone")};
    m.metadata.insert(QStringLiteral("epochs"), 12.0);
    m.metadata.insert(QStringLiteral("nested"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
    return m;
}

} // namespace

TEST(AiModelManifestLoader, EmptyObjectIsTheDefaultManifest)
{
    const AiModelManifest m = read("{}");
    expectSameManifest(m, AiModelManifest());
    EXPECT_FALSE(m.isValid());
}

TEST(AiModelManifestLoader, LenientValues)
{
    const AiModelManifest m = read(R"({
        "outputDecoders": [{"channelAxis": 2.5, "threshold": "0.9"}, 7],
        "tiling": {"width": "512", "height": 3000000000, "overlapX": 4, "overlapY": -1},
        "inputAdapters": [{"bands": [1, "2", 3.7, 4294967296]}],
        "inputs": [{"shape": [1, 3.5, -1, "7"]}],
        "normalization": {"mean": [0.5, "x"], "scale": "2"},
        "labels": ["a", 3, null],
        "metadata": [1, 2],
        "task": 5,
        "id": 12
    })");
    ASSERT_EQ(m.outputDecoders.size(), 2);
    EXPECT_EQ(m.outputDecoders[0].channelAxis, 1);
    EXPECT_EQ(m.outputDecoders[0].threshold, 0.5);
    EXPECT_EQ(m.outputDecoders[1].id, QString());
    EXPECT_EQ(m.outputDecoders[1].activation, QStringLiteral("none"));
    EXPECT_EQ(m.tiling.width, 512);
    EXPECT_EQ(m.tiling.height, 512);
    EXPECT_EQ(m.tiling.overlapX, 4);
    EXPECT_EQ(m.tiling.overlapY, -1);
    ASSERT_EQ(m.inputAdapters.size(), 1);
    EXPECT_EQ(m.inputAdapters[0].bands, (QList<std::int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(m.inputAdapters[0].source, QStringLiteral("raster"));
    ASSERT_EQ(m.inputs.size(), 1);
    EXPECT_EQ(m.inputs[0].shape, (QList<std::int64_t>{1, 0, -1, 0}));
    EXPECT_EQ(m.inputs[0].dataType, AiTensorDataType::Float32);
    EXPECT_EQ(m.normalization.mean, (QList<double>{0.5, 0.0}));
    EXPECT_EQ(m.normalization.scale, 1.0);
    EXPECT_EQ(m.labels, (QList<QString>{QStringLiteral("a"), QString(), QString()}));
    EXPECT_TRUE(m.metadata.isEmpty());
    EXPECT_EQ(m.task, AiTaskKind::Unspecified);
    EXPECT_TRUE(m.id.isEmpty());
}

TEST(AiModelManifestLoader, EnumeratedNames)
{
    struct Case
    {
        const char* json;
        std::function<bool(const AiModelManifest&)> check;
    };
    const Case cases[] = {
        {R"({"inputs":[{"layout":" nhwc "}]})", [](const auto& m) { return m.inputs[0].layout == AiTensorLayout::NHWC; }},
        {R"({"inputs":[{"layout":"unknown"}]})", [](const auto& m) { return m.inputs[0].layout == AiTensorLayout::Unknown; }},
        {R"({"inputs":[{"layout":""}]})", [](const auto& m) { return m.inputs[0].layout == AiTensorLayout::Unknown; }},
        {R"({"inputs":[{"dataType":" UInt8"}]})", [](const auto& m) { return m.inputs[0].dataType == AiTensorDataType::UInt8; }},
        {R"({"inputs":[{}]})", [](const auto& m) { return m.inputs[0].dataType == AiTensorDataType::Float32; }},
        {R"({"task":"Object_Detection"})", [](const auto& m) { return m.task == AiTaskKind::ObjectDetection; }},
        {R"({"task":" "})", [](const auto& m) { return m.task == AiTaskKind::Unspecified; }},
        {R"({"materializations":[{"kind":"MASK"}]})", [](const auto& m) { return m.materializations[0].kind == AiOutputKind::Mask; }},
        {R"({"materializations":[{}]})", [](const auto& m) { return m.materializations[0].kind == AiOutputKind::Tensor; }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(read(c.json))) << c.json;
}

TEST(AiModelManifestLoader, Refusals)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"inputs":[{"dataType":""}]})", "Unsupported AI tensor data type."},
        {R"({"outputs":[{"dataType":"float16"}]})", "Unsupported AI tensor data type."},
        {R"({"inputs":[{"layout":"CHW"}]})", "Unsupported AI tensor layout."},
        {R"({"task":"segmentation"})", "Unsupported AI task 'segmentation'."},
        {R"({"task":" Segmentation "})", "Unsupported AI task ' Segmentation '."},
        {R"({"materializations":[{"kind":" polygon"}]})", "Unsupported AI materialization kind ' polygon'."},
        {R"({"materializations":[{"kind":""}]})", "Unsupported AI materialization kind ''."},
        // The first unsupported name in reading order wins.
        {R"({"materializations":[{"kind":"x"}],"task":"y"})", "Unsupported AI task 'y'."},
        {"[1, 2]", "Invalid AI model manifest JSON: no error occurred"},
        {"{\"id\": ", "Invalid AI model manifest JSON: unterminated object"},
        {"", "Invalid AI model manifest JSON: illegal value"},
    };
    for (const auto& [json, message] : cases)
        EXPECT_EQ(readError(json), message) << json;
}

TEST(AiModelManifestLoader, MissingFile)
{
    try {
        AiModelManifestLoader::fromFile(QStringLiteral("/nonexistent/x/vantrel-model.json"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not open AI model manifest: /nonexistent/x/vantrel-model.json");
    }
}

TEST(AiModelManifestWriter, RoundTripWithTheStatedExceptions)
{
    AiModelManifest m = richManifest();
    AiModelManifest back = AiModelManifestLoader::fromJson(AiModelManifestWriter::toJson(m, true));
    AiModelManifest expected = m;
    expected.modelSha256 = m.modelSha256.toLower();
    expectSameManifest(back, expected);

    // Without a source URL or licence, the provenance is not written.
    m.provenance.sourceUrl.clear();
    m.provenance.license.clear();
    back = AiModelManifestLoader::fromJson(AiModelManifestWriter::toJson(m, false));
    EXPECT_TRUE(back.provenance.repository.isEmpty());
    EXPECT_TRUE(back.provenance.attribution.isEmpty());

    // Variant values come back in their JSON form.
    m.metadata.insert(QStringLiteral("count"), 3);
    m.metadata.insert(QStringLiteral("flag"), QStringLiteral("yes"));
    back = AiModelManifestLoader::fromJson(AiModelManifestWriter::toJson(m, false));
    EXPECT_EQ(back.metadata.value(QStringLiteral("count")), QJsonValue(3).toVariant());
    EXPECT_EQ(back.metadata.value(QStringLiteral("flag")), QVariant(QStringLiteral("yes")));
}

TEST(AiModelManifestWriter, OptionalKeysAreLeftOut)
{
    AiModelManifest m = validManifest();
    m.schemaVersion = QStringLiteral("1.0");
    m.task = AiTaskKind::Unspecified;
    QJsonObject o = AiModelManifestWriter::toJsonObject(m);
    for (const char* key : {"task", "description", "modelSha256", "provenance"})
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    for (const char* key : {"schemaVersion", "id", "version", "modelPath", "inputs", "outputs", "normalization",
                            "tiling", "labels", "metadata", "inputAdapters", "outputDecoders"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(o.contains(QStringLiteral("materializations")));
    const QJsonObject adapter = o.value(QStringLiteral("inputAdapters")).toArray().at(0).toObject();
    EXPECT_FALSE(adapter.contains(QStringLiteral("colorSpace")));
    EXPECT_EQ(adapter.keys().size(), 6);
    const QJsonObject tensor = o.value(QStringLiteral("inputs")).toArray().at(0).toObject();
    EXPECT_EQ(tensor.value(QStringLiteral("dataType")).toString(), QStringLiteral("float32"));
    EXPECT_EQ(tensor.value(QStringLiteral("layout")).toString(), QStringLiteral("NCHW"));

    m.schemaVersion = QStringLiteral("1.0");
    m.inputAdapters.clear();
    m.outputDecoders.clear();
    o = AiModelManifestWriter::toJsonObject(m);
    EXPECT_FALSE(o.contains(QStringLiteral("inputAdapters")));
    EXPECT_FALSE(o.contains(QStringLiteral("outputDecoders")));

    // A data type outside the table writes its fallback name, which does not read back.
    m.inputs[0].dataType = static_cast<AiTensorDataType>(9);
    const QByteArray json = AiModelManifestWriter::toJson(m, false);
    EXPECT_TRUE(json.contains("\"dataType\":\"unknown\""));
    EXPECT_THROW(AiModelManifestLoader::fromJson(json), std::invalid_argument);
}

TEST(AiModelManifestWriter, CompactIsOneLine)
{
    AiModelManifest m = richManifest();
    m.description.clear();
    const QByteArray compact = AiModelManifestWriter::toJson(m, false);
    EXPECT_FALSE(compact.contains('\n'));
    EXPECT_FALSE(compact.contains(": "));
    EXPECT_FALSE(compact.contains(", "));
    const QByteArray indented = AiModelManifestWriter::toJson(richManifest(), true);
    EXPECT_TRUE(indented.contains("\n    \"id\": \"landcover\""));
}

TEST(AiModelManifestWriter, RefusesInvalidAndLeavesTargetUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel-model.json"));
    AiModelManifestWriter::toFile(validManifest(), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    AiModelManifest bad = validManifest();
    bad.id.clear();
    try {
        AiModelManifestWriter::toFile(bad, path);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot serialize invalid AI model manifest: Model id is required.");
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("vantrel-model.json")});
}

TEST(AiModelManifestWriter, CreatesMissingFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/vantrel-model.json"));
    AiModelManifestWriter::toFile(validManifest(), path);
    expectSameManifest(AiModelManifestLoader::fromFile(path), validManifest());

    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = dir.filePath(QStringLiteral("file/sub/vantrel-model.json"));
    try {
        AiModelManifestWriter::toFile(validManifest(), blocked);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not create AI model manifest directory: " + dir.filePath(QStringLiteral("file/sub")).toStdString());
    }
}

TEST(AiModelManifestWriter, FailedWriteKeepsThePreviousManifest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel-model.json"));
    AiModelManifestWriter::toFile(validManifest(), path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    AiModelManifest bigger = richManifest();
    bigger.description = QString(4096, QLatin1Char('d'));
    const std::string expected = "Could not complete AI model manifest write: " + path.toStdString();
    EXPECT_EQ(runUnderFileSizeLimit(static_cast<rlim_t>(before.size() / 2),
                                    [&] { AiModelManifestWriter::toFile(bigger, path); }, expected),
              0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vantrel-model.json")});
}
