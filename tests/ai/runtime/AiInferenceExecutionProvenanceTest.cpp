#include "ai/runtime/AiInferenceExecutionProvenance.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Vantrel::AI;

namespace {

QByteArray runTool(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

// Python's own canonical dump of the JSON form.
QString pythonCanonical(const QJsonObject& json)
{
    const QByteArray script =
        "import json,sys\n"
        "obj=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
        "sys.stdout.buffer.write(json.dumps(obj,sort_keys=True,separators=(',',':'),ensure_ascii=False).encode('utf-8'))\n";
    return QString::fromUtf8(runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)},
                                     QJsonDocument(json).toJson(QJsonDocument::Indented)));
}

AiInferenceExecutionProvenance filled()
{
    AiInferenceExecutionProvenance p;
    p.executionId = QStringLiteral("0b0e5a4e-7f57-4bd9-9f33-54b3d3d0a0f1");
    p.recordedAtUtc = QStringLiteral("2026-12-13T22:10:05.123Z");
    p.modelId = QStringLiteral("landcover");
    p.modelVersion = QStringLiteral("2.0.1");
    p.modelRevision = QStringLiteral("abc");
    p.modelPath = QStringLiteral("/models/landcover/model.onnx");
    p.modelSha256 = QString(64, QLatin1Char('a'));
    p.sourcePath = QStringLiteral("/data/scene.tif");
    p.crs = QStringLiteral("PROJCS[\"WGS 84 / UTM zone 32N\",\n\tGEOGCS[\"WGS 84\"]]");
    p.provider = AiExecutionProvider::CUDA;
    p.sdkVersion = QStringLiteral("1.5.38");
    p.runtimeVersion = QStringLiteral("1.31.1");
    p.tiling = {256, 128, 16, 8};
    p.inputBands = {3, 2, 1};
    p.outputMode = 0;
    p.outputWidth = 1000;
    p.outputHeight = 600;
    p.outputBandCount = 4;
    p.outputDataType = AiTensorDataType::Float32;
    p.elapsedMilliseconds = 9007199254740993LL; // beyond a double's exact range
    p.peakMemoryBytes = 123456789;
    return p;
}

} // namespace

TEST(AiInferenceExecutionProvenance, DefaultCanonicalText)
{
    const AiInferenceExecutionProvenance p;
    EXPECT_EQ(p.canonicalJson().toStdString(),
              R"({"cancelled":false,"elapsedMilliseconds":0,"executionId":"",)"
              R"("model":{"id":"","path":"","revision":"","sha256":"","version":""},)"
              R"("options":{"inputBands":[],"outputMode":"classMask",)"
              R"("tiling":{"height":512,"overlapX":32,"overlapY":32,"width":512}},)"
              R"("output":{"bandCount":0,"dataType":"Float32","height":0,"width":0},)"
              R"("peakMemoryBytes":0,"provider":"CPU","recordedAtUtc":"","runtimeVersion":"",)"
              R"("schemaVersion":"1.0","sdkVersion":"","source":{"crs":"","path":""}})");
    EXPECT_EQ(p.toJson().size(), 13);
}

TEST(AiInferenceExecutionProvenance, DigestFollowsTheText)
{
    AiInferenceExecutionProvenance p = filled();
    EXPECT_EQ(p.canonicalJson(), p.canonicalJson());
    EXPECT_EQ(p.sha256(), p.sha256());
    EXPECT_EQ(p.sha256().size(), 64);
    const QString before = p.sha256();
    p.cancelled = true;
    EXPECT_NE(p.sha256(), before);

    AiInferenceExecutionProvenance one = filled(), two = filled();
    one.outputMode = 1;
    two.outputMode = 2;
    EXPECT_EQ(one.canonicalJson(), two.canonicalJson());
    EXPECT_TRUE(one.canonicalJson().contains(QStringLiteral("\"outputMode\":\"classMask\"")));
    EXPECT_TRUE(filled().canonicalJson().contains(QStringLiteral("\"outputMode\":\"floatBands\"")));
    EXPECT_TRUE(filled().canonicalJson().contains(QStringLiteral("\"elapsedMilliseconds\":9007199254740993")));
    EXPECT_TRUE(filled().canonicalJson().contains(QStringLiteral("\"inputBands\":[3,2,1]")));
    EXPECT_TRUE(filled().canonicalJson().contains(QStringLiteral("\"provider\":\"CUDA\"")));
}

TEST(AiInferenceExecutionProvenance, EscapingAndNonAscii)
{
    AiInferenceExecutionProvenance p = filled();
    EXPECT_TRUE(p.canonicalJson().contains(
        QStringLiteral(R"("crs":"PROJCS[\"WGS 84 / UTM zone 32N\",\n\tGEOGCS[\"WGS 84\"]]")")));
    p.crs = QStringLiteral("Zürich – 東京 \\ \u0001 end");
    p.sourcePath = QStringLiteral("/data/ümlaut/ß.tif");
    const QString text = p.canonicalJson();
    EXPECT_TRUE(text.contains(QStringLiteral("Zürich – 東京 \\\\ \\u0001 end"))) << text.toStdString();
    EXPECT_TRUE(text.toUtf8().contains("\xc3\xbc")); // ü as UTF-8, not \u00fc
}

TEST(AiInferenceExecutionProvenance, MatchesPythonsCanonicalDump)
{
    AiInferenceExecutionProvenance ascii = filled();
    AiInferenceExecutionProvenance unicode = filled();
    unicode.crs = QStringLiteral("Zürich \"quoted\"\r\n 東京 \u0007");
    unicode.modelId = QStringLiteral("modèle");
    for (const AiInferenceExecutionProvenance& p : {ascii, unicode}) {
        const QString python = pythonCanonical(p.toJson());
        ASSERT_FALSE(python.isEmpty());
        EXPECT_EQ(p.canonicalJson().toStdString(), python.toStdString());
        const QByteArray digest = runTool(QStringLiteral("sha256sum"), {}, p.canonicalJson().toUtf8()).left(64);
        EXPECT_EQ(p.sha256(), QString::fromLatin1(digest));
    }
}
