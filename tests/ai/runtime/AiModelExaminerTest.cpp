#include "ai/runtime/AiModelExaminer.h"
#include "ai/runtime/AiSession.h"

#include "support/ai/runtime/AiTestModels.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::modelPath;

namespace {

QString sha256sum(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(AiModelInspector, MissingFileKeepsPathAndProviders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.onnx"));
    const AiModelInspection inspection = AiModelInspector::inspect(path);
    EXPECT_EQ(inspection.modelPath, path);
    EXPECT_EQ(inspection.error, QStringLiteral("Could not read AI model file: %1").arg(path));
    EXPECT_TRUE(inspection.modelSha256.isEmpty());
    EXPECT_TRUE(inspection.inputs.isEmpty());
    EXPECT_TRUE(inspection.outputs.isEmpty());
    EXPECT_TRUE(inspection.warnings.isEmpty());
    EXPECT_EQ(inspection.providers, AiSession::availableProviders());
    EXPECT_TRUE(inspection.providers.contains(AiExecutionProvider::CPU));
    EXPECT_FALSE(inspection.succeeded());
}

TEST(AiModelInspector, TruncatedModelIsARuntimeErrorWithTheHashSet)
{
    const QString path = modelPath("truncated.onnx");
    const AiModelInspection inspection = AiModelInspector::inspect(path);
    EXPECT_TRUE(inspection.error.startsWith(QStringLiteral("ONNX Runtime error:"))) << inspection.error.toStdString();
    EXPECT_EQ(inspection.modelSha256, sha256sum(path));
    EXPECT_EQ(inspection.modelSha256.size(), 64);
    EXPECT_TRUE(inspection.inputs.isEmpty());
    EXPECT_TRUE(inspection.outputs.isEmpty());
    EXPECT_FALSE(inspection.providers.isEmpty());
    EXPECT_FALSE(inspection.succeeded());
}

TEST(AiModelInspector, ConvolutionModelReportsItsTensors)
{
    const QString path = modelPath("conv3x3.onnx");
    const AiModelInspection inspection = AiModelInspector::inspect(path);
    ASSERT_TRUE(inspection.succeeded()) << inspection.error.toStdString();
    EXPECT_EQ(inspection.modelPath, path);
    EXPECT_EQ(inspection.modelSha256, sha256sum(path));
    ASSERT_EQ(inspection.inputs.size(), 1);
    ASSERT_EQ(inspection.outputs.size(), 1);
    const AiTensorSpec& x = inspection.inputs[0];
    EXPECT_EQ(x.name, QStringLiteral("x"));
    EXPECT_EQ(x.dataType, AiTensorDataType::Float32);
    EXPECT_EQ(x.layout, AiTensorLayout::NCHW);
    EXPECT_EQ(x.shape, (QList<std::int64_t>{1, 3, -1, -1}));
    const AiTensorSpec& y = inspection.outputs[0];
    EXPECT_EQ(y.name, QStringLiteral("y"));
    EXPECT_EQ(y.layout, AiTensorLayout::NCHW);
    EXPECT_EQ(y.shape, (QList<std::int64_t>{1, 2, -1, -1}));
    EXPECT_TRUE(inspection.warnings.isEmpty());
    EXPECT_EQ(inspection.providers, AiSession::availableProviders());
}

TEST(AiModelInspector, SessionTensorsInTheSessionsOrder)
{
    const QString path = modelPath("two_heads.onnx");
    const AiModelInspection inspection = AiModelInspector::inspect(path);
    ASSERT_TRUE(inspection.succeeded());
    AiSessionOptions options;
    options.provider = AiExecutionProvider::CPU;
    const AiSession session(path, options);
    ASSERT_EQ(inspection.outputs.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(inspection.outputs[i].name, session.outputs()[i].name);
        EXPECT_EQ(inspection.outputs[i].shape, session.outputs()[i].shape);
    }
}
