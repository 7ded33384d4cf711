#include "ai/runtime/AiModelManifest.h"
#include "AiTestManifests.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::validManifest;

namespace {

AiOutputDecoderSpec decoderWith(const QString& id, const QString& role = QString())
{
    AiOutputDecoderSpec d;
    d.id = id;
    d.tensor = QStringLiteral("y");
    if (!role.isNull())
        d.options.insert(QStringLiteral("role"), role);
    return d;
}

const QList<QString> kDefaultFive = {
    QStringLiteral("Model id is required."), QStringLiteral("Model version is required."),
    QStringLiteral("Model path is required."), QStringLiteral("At least one input tensor is required."),
    QStringLiteral("At least one output tensor is required.")};

const QString kTask = QStringLiteral("Task is required for manifest schema 1.1 and later.");
const QString kAdapter = QStringLiteral("At least one input adapter is required for manifest schema 1.1 and later.");
const QString kDecoder = QStringLiteral("At least one output decoder is required for manifest schema 1.1 and later.");

QString schemaMessage(const QString& v)
{
    return QStringLiteral("Unsupported AI model manifest schemaVersion '%1'; supported major version is 1.").arg(v);
}

struct ManifestCase
{
    const char* label;
    std::function<AiModelManifest()> make;
    QList<QString> expected;
};

std::vector<ManifestCase> cases()
{
    std::vector<ManifestCase> c;
    c.push_back({"default", [] { return AiModelManifest(); }, kDefaultFive});
    c.push_back({"default with 1.1", [] { AiModelManifest m; m.schemaVersion = QStringLiteral("1.1"); return m; },
                 kDefaultFive + QList<QString>{kTask, kAdapter, kDecoder}});
    c.push_back({"default with 2.0", [] { AiModelManifest m; m.schemaVersion = QStringLiteral("2.0"); return m; },
                 QList<QString>{schemaMessage(QStringLiteral("2.0"))} + kDefaultFive
                     + QList<QString>{kTask, kAdapter, kDecoder}});
    c.push_back({"valid", [] { return validManifest(); }, {}});
    for (const char* v : {"1", "1.1", "1.9.2", "1.00"}) {
        const QString version = QString::fromLatin1(v);
        c.push_back({"passing schema", [version] { auto m = validManifest(); m.schemaVersion = version; return m; }, {}});
    }
    for (const char* v : {"2.0", "0.9", "", "x1"}) {
        const QString version = QString::fromLatin1(v);
        c.push_back({"failing schema", [version] { auto m = validManifest(); m.schemaVersion = version; return m; },
                     {schemaMessage(version)}});
    }
    c.push_back({"schema 1.0 skips the 1.1 rules", [] {
                     auto m = validManifest();
                     m.schemaVersion = QStringLiteral("1.0");
                     m.task = AiTaskKind::Unspecified;
                     m.inputAdapters.clear();
                     m.outputDecoders.clear();
                     return m;
                 }, {}});
    c.push_back({"blank id, version and path", [] {
                     auto m = validManifest();
                     m.id = QStringLiteral("  ");
                     m.version = QStringLiteral("\t");
                     m.modelPath = QStringLiteral(" ");
                     return m;
                 }, {kDefaultFive[0], kDefaultFive[1], kDefaultFive[2]}});
    c.push_back({"unnamed input", [] { auto m = validManifest(); m.inputs[0].name = QStringLiteral(" ");
                     m.inputAdapters[0].tensor = QStringLiteral(" "); return m; },
                 {QStringLiteral("Input tensor 0 has no name.")}});
    c.push_back({"bad output shape", [] { auto m = validManifest(); m.outputs[0].shape = {1, 0, -2, 8}; return m; },
                 {QStringLiteral("Output tensor 'y' contains an invalid dimension."),
                  QStringLiteral("Output tensor 'y' contains an invalid dimension.")}});
    c.push_back({"no output shape", [] { auto m = validManifest(); m.outputs[0].shape.clear(); return m; },
                 {QStringLiteral("Output tensor 'y' has no shape.")}});
    c.push_back({"dynamic shape passes", [] { auto m = validManifest(); m.inputs[0].shape = {-1, 3, 512, 512}; return m; }, {}});
    c.push_back({"overlap equal to tile", [] { auto m = validManifest(); m.tiling.width = 256; m.tiling.overlapX = 256; return m; },
                 {QStringLiteral("Tile overlap must be non-negative and smaller than the tile size.")}});
    c.push_back({"overlap below tile", [] { auto m = validManifest(); m.tiling.width = 256; m.tiling.overlapX = 255; return m; }, {}});
    c.push_back({"zero tile", [] { auto m = validManifest(); m.tiling.height = 0; m.tiling.overlapY = 0; return m; },
                 {QStringLiteral("Tile width and height must be positive."),
                  QStringLiteral("Tile overlap must be non-negative and smaller than the tile size.")}});
    c.push_back({"negative overlap", [] { auto m = validManifest(); m.tiling.overlapY = -1; return m; },
                 {QStringLiteral("Tile overlap must be non-negative and smaller than the tile size.")}});
    c.push_back({"adapter problems", [] {
                     auto m = validManifest();
                     m.inputAdapters[0].tensor = QStringLiteral("X");
                     m.inputAdapters[0].source = QStringLiteral(" ");
                     m.inputAdapters[0].bands = {0, 1, -3};
                     return m;
                 }, {QStringLiteral("Input adapter references unknown tensor 'X'."),
                     QStringLiteral("Input adapter for 'X' requires a source."),
                     QStringLiteral("Input adapter bands are one-based and must be positive."),
                     QStringLiteral("Input adapter bands are one-based and must be positive.")}});
    c.push_back({"duplicated decoder id is still referable", [] {
                     auto m = validManifest();
                     m.outputDecoders.append(m.outputDecoders[0]);
                     AiMaterializationSpec mat;
                     mat.decoder = QStringLiteral("classes");
                     m.materializations = {mat};
                     return m;
                 }, {QStringLiteral("Output decoder id 'classes' is duplicated.")}});
    c.push_back({"blank decoder id cannot be referenced", [] {
                     auto m = validManifest();
                     m.outputDecoders[0].id = QStringLiteral("  ");
                     AiMaterializationSpec mat;
                     mat.decoder = QStringLiteral("  ");
                     AiMaterializationSpec empty;
                     m.materializations = {mat, empty};
                     return m;
                 }, {QStringLiteral("Output decoder id is required."),
                     QStringLiteral("Materialization references unknown decoder '  '."),
                     QStringLiteral("Materialization references unknown decoder ''.")}});
    c.push_back({"decoder problems", [] {
                     auto m = validManifest();
                     m.outputDecoders[0].tensor = QStringLiteral("z");
                     m.outputDecoders[0].activation = QStringLiteral(" ");
                     m.outputDecoders[0].threshold = 1.5;
                     return m;
                 }, {QStringLiteral("Output decoder 'classes' references unknown tensor 'z'."),
                     QStringLiteral("Output decoder 'classes' requires an explicit activation."),
                     QStringLiteral("Output decoder 'classes' threshold must be between 0 and 1.")}});
    c.push_back({"thresholds 0 and 1 pass", [] {
                     auto m = validManifest();
                     m.outputDecoders[0].threshold = 0.0;
                     m.outputDecoders.append(decoderWith(QStringLiteral("b")));
                     m.outputDecoders[1].threshold = 1.0;
                     return m;
                 }, {}});
    c.push_back({"detection roles satisfied", [] {
                     auto m = validManifest();
                     m.task = AiTaskKind::ObjectDetection;
                     m.outputDecoders = {decoderWith(QStringLiteral("a"), QStringLiteral(" Boxes")),
                                         decoderWith(QStringLiteral("b"), QStringLiteral("scores")),
                                         decoderWith(QStringLiteral("c"), QStringLiteral("classes"))};
                     return m;
                 }, {}});
    c.push_back({"detection role twice", [] {
                     auto m = validManifest();
                     m.task = AiTaskKind::ObjectDetection;
                     m.outputDecoders = {decoderWith(QStringLiteral("a"), QStringLiteral(" Boxes")),
                                         decoderWith(QStringLiteral("b"), QStringLiteral("scores")),
                                         decoderWith(QStringLiteral("c"), QStringLiteral("classes")),
                                         decoderWith(QStringLiteral("d"), QStringLiteral("scores"))};
                     return m;
                 }, {QStringLiteral("Object-detection output role 'scores' must be unique.")}});
    c.push_back({"detection without roles", [] {
                     auto m = validManifest();
                     m.task = AiTaskKind::ObjectDetection;
                     return m;
                 }, {QStringLiteral("Object-detection output role 'boxes' is required."),
                     QStringLiteral("Object-detection output role 'scores' is required."),
                     QStringLiteral("Object-detection output role 'classes' is required.")}});
    c.push_back({"zero deviations", [] {
                     auto m = validManifest();
                     m.normalization.standardDeviation = {0, 0.5, 0};
                     return m;
                 }, {QStringLiteral("Normalization standard deviation cannot be zero."),
                     QStringLiteral("Normalization standard deviation cannot be zero.")}});
    c.push_back({"mean without deviation", [] { auto m = validManifest(); m.normalization.mean = {0.5}; return m; }, {}});
    c.push_back({"mean and deviation sizes", [] {
                     auto m = validManifest();
                     m.normalization.mean = {0.5, 0.5};
                     m.normalization.standardDeviation = {0.2, 0.2, 0.2};
                     return m;
                 }, {QStringLiteral("Normalization mean and standard deviation sizes must match.")}});
    return c;
}

} // namespace

TEST(AiModelManifest, ValidationMessagesInRuleOrder)
{
    for (const ManifestCase& c : cases()) {
        const AiModelManifest m = c.make();
        EXPECT_EQ(m.validationErrors(), c.expected) << c.label << ": " << m.validationErrors().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(m.isValid(), c.expected.isEmpty()) << c.label;
    }
}

TEST(AiModelManifest, Defaults)
{
    const AiModelManifest m;
    EXPECT_EQ(m.schemaVersion, QStringLiteral("1.0"));
    EXPECT_EQ(m.tiling.width, 512);
    EXPECT_EQ(m.tiling.height, 512);
    EXPECT_EQ(m.tiling.overlapX, 32);
    EXPECT_EQ(m.tiling.overlapY, 32);
    EXPECT_EQ(m.normalization.scale, 1.0);
    const AiInputAdapterSpec a;
    EXPECT_EQ(a.source, QStringLiteral("raster"));
    EXPECT_EQ(a.resize, QStringLiteral("none"));
    EXPECT_EQ(a.padding, QStringLiteral("none"));
    const AiOutputDecoderSpec d;
    EXPECT_EQ(d.activation, QStringLiteral("none"));
    EXPECT_EQ(d.channelAxis, 1);
    EXPECT_EQ(d.threshold, 0.5);
    const AiMaterializationSpec s;
    EXPECT_EQ(s.kind, AiOutputKind::Tensor);
    EXPECT_EQ(s.crsPolicy, QStringLiteral("source"));
    EXPECT_EQ(s.nodataPolicy, QStringLiteral("source"));
    const AiTensorSpec t;
    EXPECT_EQ(t.dataType, AiTensorDataType::Float32);
    EXPECT_EQ(t.layout, AiTensorLayout::Unknown);
}
