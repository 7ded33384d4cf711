#include "ai/runtime/AiModelPackageBuilder.h"

#include <gtest/gtest.h>

using namespace Vantrel::AI;

TEST(AiModelPackageBuilder, FreshBuilderIsRefused)
{
    AiModelPackageBuilder builder;
    try {
        builder.build();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid AI model package: Model id is required. Model version is required. "
                               "Model path is required. At least one input tensor is required. "
                               "At least one output tensor is required.");
    }
}

TEST(AiModelPackageBuilder, MinimumFieldsAndEverySetter)
{
    AiModelPackageBuilder builder;
    builder.id(QStringLiteral("m"))
        .version(QStringLiteral("1"))
        .modelPath(QStringLiteral("m.onnx"))
        .addInput({QStringLiteral("x"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, 8, 8}})
        .addOutput({QStringLiteral("y"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 2, 8, 8}});
    const AiModelManifest minimal = builder.build();
    EXPECT_EQ(minimal.id, QStringLiteral("m"));
    EXPECT_EQ(minimal.inputs.size(), 1);
    EXPECT_EQ(minimal.schemaVersion, QStringLiteral("1.0"));

    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("x");
    AiOutputDecoderSpec decoder;
    decoder.id = QStringLiteral("d");
    decoder.tensor = QStringLiteral("y");
    AiMaterializationSpec mat;
    mat.decoder = QStringLiteral("d");
    builder.schemaVersion(QStringLiteral("1.1"))
        .description(QStringLiteral("text"))
        .modelSha256(QStringLiteral("ab"))
        .task(AiTaskKind::PixelRegression)
        .addInputAdapter(adapter)
        .addOutputDecoder(decoder)
        .addMaterialization(mat)
        .normalization({{1.0}, {2.0}, 3.0})
        .tiling({64, 32, 8, 4})
        .provenance({QStringLiteral("u"), {}, {}, {}, {}, {}})
        .labels({QStringLiteral("a")});
    const AiModelManifest full = builder.build();
    EXPECT_EQ(full.schemaVersion, QStringLiteral("1.1"));
    EXPECT_EQ(full.description, QStringLiteral("text"));
    EXPECT_EQ(full.modelSha256, QStringLiteral("ab"));
    EXPECT_EQ(full.task, AiTaskKind::PixelRegression);
    EXPECT_EQ(full.inputAdapters.size(), 1);
    EXPECT_EQ(full.outputDecoders.size(), 1);
    EXPECT_EQ(full.materializations.size(), 1);
    EXPECT_EQ(full.normalization.scale, 3.0);
    EXPECT_EQ(full.tiling.height, 32);
    EXPECT_EQ(full.provenance.sourceUrl, QStringLiteral("u"));
    EXPECT_EQ(full.labels, QList<QString>{QStringLiteral("a")});
    // Still usable after build.
    EXPECT_EQ(builder.build().id, QStringLiteral("m"));
}

TEST(AiModelPackageBuilder, Metadata)
{
    AiModelPackageBuilder builder;
    builder.metadataValue(QStringLiteral("k"), 1).metadataValue(QStringLiteral("k"), 2).metadataValue(QStringLiteral("j"), 3);
    builder.id(QStringLiteral("m")).version(QStringLiteral("1")).modelPath(QStringLiteral("m.onnx"))
        .addInput({QStringLiteral("x"), AiTensorDataType::Float32, AiTensorLayout::Unknown, {1}})
        .addOutput({QStringLiteral("y"), AiTensorDataType::Float32, AiTensorLayout::Unknown, {1}});
    EXPECT_EQ(builder.build().metadata.value(QStringLiteral("k")).toInt(), 2);
    EXPECT_EQ(builder.build().metadata.size(), 2);
    builder.metadata({{QStringLiteral("only"), QStringLiteral("this")}});
    EXPECT_EQ(builder.build().metadata.keys(), QList<QString>{QStringLiteral("only")});
}
