#include "viewer3d/models/B3dmContainer.h"

#include "support/GltfTestWriter.h"
#include "support/LegacyB3dmFixture.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using VantrelTest::b3dmFrom;
using VantrelTest::GltfTestWriter;
using VantrelTest::LegacyB3dmFixture;

namespace {

std::string outcome(const QByteArray& file, B3dmContainer* out = nullptr)
{
    try {
        B3dmContainer c = readB3dmContainer(file);
        if (out)
            *out = c;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

// Feature table JSON padded with spaces so that the GLB starts on 8 bytes.
QByteArray featureJson(const QByteArray& json, qsizetype binaryLength = 0)
{
    QByteArray out = json;
    while ((28 + out.size() + binaryLength) % 8 != 0)
        out.append(' ');
    return out;
}

QByteArray glb2(const QByteArray& bin = {})
{
    return GltfTestWriter::glbFrom(R"({"asset":{"version":"2.0"}})", bin);
}

QByteArray withU32(QByteArray bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

QByteArray floats(float a, float b, float c)
{
    QByteArray out(12, '\0');
    qToLittleEndian(a, out.data());
    qToLittleEndian(b, out.data() + 4);
    qToLittleEndian(c, out.data() + 8);
    return out;
}

} // namespace

TEST(B3dmContainer, LegacyFixtureIsTableFree)
{
    const LegacyB3dmFixture fixture = LegacyB3dmFixture::make();
    B3dmContainer c;
    ASSERT_EQ(outcome(fixture.b3dm(), &c), "ok");
    EXPECT_TRUE(c.tableFree);
    EXPECT_EQ(c.glbVersion, 1u);
    EXPECT_EQ(c.batchLength, 0u);
    EXPECT_FALSE(c.rtcCenter.has_value());
    EXPECT_EQ(c.glb, fixture.glb1());
    EXPECT_EQ(c.gltfJson, fixture.gltf);
}

TEST(B3dmContainer, TablesBatchLengthAndRtcCentre)
{
    const QByteArray binary = floats(1.5f, -2.0f, 3.25f) + QByteArray("\x07\0\0\0", 4);
    const QByteArray json = featureJson(R"({"BATCH_LENGTH":{"byteOffset":12},"RTC_CENTER":{"byteOffset":0}})",
                                        binary.size());
    B3dmContainer c;
    ASSERT_EQ(outcome(b3dmFrom(json, binary, {}, {}, glb2()), &c), "ok");
    EXPECT_FALSE(c.tableFree);
    EXPECT_EQ(c.glbVersion, 2u);
    EXPECT_EQ(c.batchLength, 7u);
    ASSERT_TRUE(c.rtcCenter.has_value());
    EXPECT_EQ(c.rtcCenter->x, 1.5);
    EXPECT_EQ(c.rtcCenter->y, -2.0);
    EXPECT_EQ(c.rtcCenter->z, 3.25);
    EXPECT_EQ(c.featureTableBinary, binary);
    EXPECT_EQ(c.gltfJson.value(QStringLiteral("asset")).toObject().value(QStringLiteral("version")).toString(),
              QStringLiteral("2.0"));

    ASSERT_EQ(outcome(b3dmFrom(featureJson(R"({"BATCH_LENGTH":3,"RTC_CENTER":[1,2,3]})"), {},
                               QByteArray(R"({"name":["a","b","c"]})").leftJustified(24, ' '), {}, glb2()),
                      &c),
              "ok");
    EXPECT_EQ(c.batchLength, 3u);
    EXPECT_EQ(c.rtcCenter->z, 3.0);
    EXPECT_TRUE(c.batchTable.contains(QStringLiteral("name")));
}

TEST(B3dmContainer, RefusalTable)
{
    const QByteArray legacy = LegacyB3dmFixture::make().b3dm();
    const QByteArray glb = glb2();
    const QByteArray batch3 = featureJson(R"({"BATCH_LENGTH":3})");
    auto withBatch = [&](const QByteArray& glbBytes, int padding = 0) {
        return b3dmFrom(batch3, {}, {}, {}, glbBytes, padding);
    };
    auto chunk = [](quint32 type, const QByteArray& data) {
        QByteArray out(8, '\0');
        qToLittleEndian(quint32(data.size()), out.data());
        qToLittleEndian(type, out.data() + 4);
        return out + data;
    };
    auto rawGlb2 = [](const QByteArray& chunks) {
        QByteArray out("glTF");
        out.append(QByteArray(8, '\0'));
        qToLittleEndian(quint32(2), out.data() + 4);
        qToLittleEndian(quint32(12 + chunks.size()), out.data() + 8);
        return out + chunks;
    };
    const QByteArray jsonChunk = chunk(0x4E4F534A, R"({"asset":{}})");
    const QByteArray binChunk = chunk(0x004E4942, QByteArray(8, '\0'));
    QByteArray glb1Format1 = LegacyB3dmFixture::make().glb1();
    qToLittleEndian(quint32(1), glb1Format1.data() + 16);
    QByteArray glb1LongContent = LegacyB3dmFixture::make().glb1();
    qToLittleEndian(quint32(glb1LongContent.size()), glb1LongContent.data() + 12);
    QByteArray nonZeroPadding = legacy + QByteArray(3, '\0');
    nonZeroPadding = withU32(nonZeroPadding, 8, quint32(nonZeroPadding.size()));
    nonZeroPadding[nonZeroPadding.size() - 2] = 1;

    struct Case {
        const char* name;
        QByteArray file;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"39 bytes", legacy.left(39), "b3dm must be 40 bytes to 64 MiB"},
        {"64 MiB + 1", QByteArray(67108865, '\0'), "b3dm must be 40 bytes to 64 MiB"},
        {"magic", QByteArray("b3dx") + legacy.mid(4), "Expected b3dm version 1, 28-byte header"},
        {"version 2", withU32(legacy, 4, 2), "Expected b3dm version 1, 28-byte header"},
        {"byteLength", withU32(legacy, 8, quint32(legacy.size() + 1)), "b3dm byteLength differs from file size"},
        {"table past the end", withU32(legacy, 20, 1u << 30), "b3dm table exceeds file bounds"},
        {"feature JSON above 1 MiB", b3dmFrom(QByteArray(1048577, ' '), {}, {}, {}, glb),
         "b3dm JSON tables exceed 1 MiB"},
        {"feature binary without JSON", b3dmFrom({}, QByteArray(8, '\0'), {}, {}, glb), "Feature binary requires JSON"},
        {"batch binary without JSON", b3dmFrom(batch3, {}, {}, QByteArray(8, '\0'), glb), "Batch binary requires JSON"},
        {"feature JSON an array", b3dmFrom(featureJson("[1]"), {}, {}, {}, glb), "Invalid b3dm/glTF JSON object"},
        {"batch JSON broken", b3dmFrom(batch3, {}, featureJson("{"), {}, glb), "Invalid b3dm/glTF JSON object"},
        {"no GLB", b3dmFrom(batch3, {}, {}, {}, QByteArray(16, 'x')), "Missing embedded GLB"},
        {"GLB version 3", withBatch(withU32(glb, 4, 3)), "Unsupported embedded GLB version"},
        {"GLB longer than file", withBatch(withU32(glb, 8, 4000)), "Embedded GLB length exceeds b3dm"},
        {"GLB length 19", withBatch(withU32(glb, 8, 19)), "Embedded GLB length exceeds b3dm"},
        {"seven padding bytes", b3dmFrom({}, {}, {}, {}, LegacyB3dmFixture::make().glb1(), 7), "ok"},
        {"eight padding bytes", b3dmFrom({}, {}, {}, {}, LegacyB3dmFixture::make().glb1(), 8),
         "Excess trailing b3dm padding"},
        {"non-zero padding", nonZeroPadding, "Nonzero trailing b3dm padding"},
        {"table-free GLB 1 unaligned", b3dmFrom({}, {}, {}, {}, LegacyB3dmFixture::make().glb1(), 1), "ok"},
        {"table-free GLB 2 unaligned", b3dmFrom({}, {}, {}, {}, glb, 4), "b3dm sections require 8-byte alignment"},
        {"GLB 2 needs BATCH_LENGTH", b3dmFrom(featureJson("{}"), {}, {}, {}, glb), "Missing b3dm BATCH_LENGTH"},
        {"GLB start unaligned", b3dmFrom(R"({"BATCH_LENGTH":3})", {}, {}, {}, glb), "b3dm sections require 8-byte alignment"},
        {"BATCH_LENGTH 3.5", b3dmFrom(featureJson(R"({"BATCH_LENGTH":3.5})"), {}, {}, {}, glb), "Invalid b3dm unsigned integer"},
        {"BATCH_LENGTH -1", b3dmFrom(featureJson(R"({"BATCH_LENGTH":-1})"), {}, {}, {}, glb), "Invalid b3dm unsigned integer"},
        {"BATCH_LENGTH 2^32", b3dmFrom(featureJson(R"({"BATCH_LENGTH":4294967296})"), {}, {}, {}, glb),
         "Invalid b3dm unsigned integer"},
        {"BATCH_LENGTH text", b3dmFrom(featureJson(R"({"BATCH_LENGTH":"3"})"), {}, {}, {}, glb), "Invalid b3dm unsigned integer"},
        {"BATCH_LENGTH offset 2", b3dmFrom(featureJson(R"({"BATCH_LENGTH":{"byteOffset":2}})", 8), QByteArray(8, '\0'), {}, {}, glb),
         "BATCH_LENGTH outside feature binary"},
        {"BATCH_LENGTH offset at end", b3dmFrom(featureJson(R"({"BATCH_LENGTH":{"byteOffset":8}})", 8), QByteArray(8, '\0'), {}, {}, glb),
         "BATCH_LENGTH outside feature binary"},
        {"BATCH_LENGTH two keys", b3dmFrom(featureJson(R"({"BATCH_LENGTH":{"byteOffset":0,"x":1}})", 8), QByteArray(8, '\0'), {}, {}, glb),
         "Invalid BATCH_LENGTH binary reference"},
        {"RTC_CENTER two numbers", b3dmFrom(featureJson(R"({"BATCH_LENGTH":1,"RTC_CENTER":[1,2]})"), {}, {}, {}, glb),
         "RTC_CENTER requires three numbers"},
        {"RTC_CENTER with a string", b3dmFrom(featureJson(R"({"BATCH_LENGTH":1,"RTC_CENTER":[1,"2",3]})"), {}, {}, {}, glb),
         "Nonfinite RTC_CENTER"},
        {"RTC_CENTER text", b3dmFrom(featureJson(R"({"BATCH_LENGTH":1,"RTC_CENTER":"x"})"), {}, {}, {}, glb), "Invalid RTC_CENTER"},
        {"RTC_CENTER reference keys", b3dmFrom(featureJson(R"({"BATCH_LENGTH":1,"RTC_CENTER":{"offset":0}})"), {}, {}, {}, glb),
         "Invalid RTC_CENTER binary reference"},
        {"RTC_CENTER outside", b3dmFrom(featureJson(R"({"BATCH_LENGTH":1,"RTC_CENTER":{"byteOffset":4}})", 8), QByteArray(8, '\0'), {}, {}, glb),
         "RTC_CENTER outside feature binary"},
        {"RTC_CENTER binary NaN", b3dmFrom(featureJson(R"({"BATCH_LENGTH":1,"RTC_CENTER":{"byteOffset":0}})", 16),
                                           floats(1, NAN, 2) + QByteArray(4, '\0'), {}, {}, glb),
         "Nonfinite binary RTC_CENTER"},
        {"GLB 2 with two BIN chunks", withBatch(rawGlb2(jsonChunk + binChunk + binChunk)), "Unexpected/duplicate GLB chunk"},
        {"GLB 2 with BIN first", withBatch(rawGlb2(binChunk + jsonChunk)), "GLB first chunk must be JSON"},
        {"GLB 2 chunk length 3", withBatch(rawGlb2(chunk(0x4E4F534A, "{} ").left(8) + QByteArray("{} \0\0\0\0\0", 8)), 4),
         "Invalid GLB chunk bounds/alignment"},
        {"GLB 2 truncated chunk header", withBatch(rawGlb2(jsonChunk + QByteArray(4, '\0')), 4),
         "Truncated GLB chunk header"},
        {"GLB 2 JSON chunk an array", withBatch(rawGlb2(chunk(0x4E4F534A, "[1,2]   ")), 4), "Invalid b3dm/glTF JSON object"},
        {"GLB 1 content format 1", b3dmFrom({}, {}, {}, {}, glb1Format1), "Invalid GLB 1 JSON section"},
        {"GLB 1 content too long", b3dmFrom({}, {}, {}, {}, glb1LongContent), "Invalid GLB 1 JSON section"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.file), c.expected) << c.name;
}
