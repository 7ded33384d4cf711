#include "ai/runtime/AiSam3PackageProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel::AI;

namespace {

const QByteArray kGood = R"({"schema":"vantrel.sam3-package/1","model":"facebook/sam3","graphs":["decoder.onnx","encoder.onnx"]})";

bool probeWith(const QByteArray& json, const char* modelName = "encoder.onnx")
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("sam3-package.json")));
    f.open(QIODevice::WriteOnly);
    f.write(json);
    f.close();
    return AiSam3PackageProbe::isSam3Graph(dir.filePath(QString::fromLatin1(modelName)));
}

QByteArray padded(qsizetype size)
{
    QByteArray json = kGood;
    json.append(QByteArray(size - json.size(), ' '));
    return json;
}

} // namespace

TEST(AiSam3PackageProbe, Cases)
{
    EXPECT_TRUE(probeWith(kGood));
    EXPECT_FALSE(probeWith(kGood, "other.onnx"));
    EXPECT_FALSE(probeWith(kGood, "Encoder.onnx"));
    EXPECT_TRUE(probeWith(padded(1048575)));
    EXPECT_FALSE(probeWith(padded(1048576)));
    QByteArray otherModel = kGood;
    otherModel.replace("facebook/sam3", "facebook/sam2");
    EXPECT_FALSE(probeWith(otherModel));
    QByteArray otherSchema = kGood;
    otherSchema.replace("package/1", "package/2");
    EXPECT_FALSE(probeWith(otherSchema));
    EXPECT_FALSE(probeWith(R"({"schema":"vantrel.sam3-package/1","model":"facebook/sam3"})"));
    EXPECT_FALSE(probeWith(R"({"schema":"vantrel.sam3-package/1","model":"facebook/sam3","graphs":"encoder.onnx"})"));
    EXPECT_FALSE(probeWith("{broken"));
    EXPECT_FALSE(probeWith(R"(["encoder.onnx"])"));
    QTemporaryDir empty;
    EXPECT_FALSE(AiSam3PackageProbe::isSam3Graph(empty.filePath(QStringLiteral("encoder.onnx"))));
}
