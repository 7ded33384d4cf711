#include "viewer3d/models/B3dmContainer.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Little-endian 32-bit field at offset, only when all four bytes lie inside.
std::uint32_t field(const QByteArray& bytes, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(bytes.size()) || static_cast<std::uint64_t>(bytes.size()) - offset < 4)
        fail("Truncated b3dm field");
    const QByteArrayView four = QByteArrayView(bytes).sliced(static_cast<qsizetype>(offset), 4);
    return std::uint32_t(std::uint8_t(four[0])) | (std::uint32_t(std::uint8_t(four[1])) << 8)
        | (std::uint32_t(std::uint8_t(four[2])) << 16) | (std::uint32_t(std::uint8_t(four[3])) << 24);
}

QJsonObject jsonObject(QByteArrayView bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail("Invalid b3dm/glTF JSON object");
    return document.object();
}

std::uint32_t unsignedInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        fail("Invalid b3dm unsigned integer");
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0.0 || d > 4294967295.0 || std::floor(d) != d)
        fail("Invalid b3dm unsigned integer");
    return static_cast<std::uint32_t>(d);
}

std::uint32_t batchLength(const QJsonObject& featureTable, const QByteArray& binary)
{
    if (!featureTable.contains(QLatin1String("BATCH_LENGTH")))
        fail("Missing b3dm BATCH_LENGTH");
    const QJsonValue value = featureTable.value(QLatin1String("BATCH_LENGTH"));
    if (!value.isObject())
        return unsignedInteger(value);
    const QJsonObject reference = value.toObject();
    if (reference.size() != 1 || !reference.contains(QLatin1String("byteOffset")))
        fail("Invalid BATCH_LENGTH binary reference");
    const std::uint64_t offset = unsignedInteger(reference.value(QLatin1String("byteOffset")));
    if (offset % 4 != 0 || offset + 4 > static_cast<std::uint64_t>(binary.size()))
        fail("BATCH_LENGTH outside feature binary");
    return qFromLittleEndian<quint32>(binary.constData() + offset);
}

Vec3d rtcCenter(const QJsonValue& value, const QByteArray& binary)
{
    double c[3];
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.size() != 3)
            fail("RTC_CENTER requires three numbers");
        for (int i = 0; i < 3; ++i) {
            if (!array[i].isDouble() || !std::isfinite(array[i].toDouble()))
                fail("Nonfinite RTC_CENTER");
            c[i] = array[i].toDouble();
        }
    } else if (value.isObject()) {
        const QJsonObject reference = value.toObject();
        if (reference.size() != 1 || !reference.contains(QLatin1String("byteOffset")))
            fail("Invalid RTC_CENTER binary reference");
        const std::uint64_t offset = unsignedInteger(reference.value(QLatin1String("byteOffset")));
        if (offset % 4 != 0 || offset + 12 > static_cast<std::uint64_t>(binary.size()))
            fail("RTC_CENTER outside feature binary");
        for (int i = 0; i < 3; ++i) {
            const quint32 bits = qFromLittleEndian<quint32>(binary.constData() + offset + 4 * i);
            float f;
            std::memcpy(&f, &bits, 4);
            if (!std::isfinite(f))
                fail("Nonfinite binary RTC_CENTER");
            c[i] = f;
        }
    } else {
        fail("Invalid RTC_CENTER");
    }
    return {c[0], c[1], c[2]};
}

QJsonObject glb2Json(const QByteArray& glb)
{
    const std::uint64_t length = static_cast<std::uint64_t>(glb.size());
    std::uint64_t offset = 12;
    bool first = true;
    bool binSeen = false;
    QJsonObject json;
    while (offset < length) {
        if (length - offset < 8)
            fail("Truncated GLB chunk header");
        const std::uint32_t chunkLength = field(glb, offset);
        const std::uint32_t chunkType = field(glb, offset + 4);
        if (chunkLength % 4 != 0 || chunkLength > length - offset - 8)
            fail("Invalid GLB chunk bounds/alignment");
        if (first) {
            if (chunkType != 0x4E4F534Au)
                fail("GLB first chunk must be JSON");
            json = jsonObject(QByteArrayView(glb).sliced(static_cast<qsizetype>(offset + 8), chunkLength));
            first = false;
        } else {
            if (chunkType != 0x004E4942u || binSeen)
                fail("Unexpected/duplicate GLB chunk");
            binSeen = true;
        }
        offset += std::uint64_t(chunkLength) + 8;
    }
    if (first)
        fail("GLB first chunk must be JSON");
    return json;
}

QJsonObject glb1Json(const QByteArray& glb)
{
    const std::uint32_t contentLength = field(glb, 12);
    const std::uint32_t contentFormat = field(glb, 16);
    if (contentFormat != 0 || contentLength > static_cast<std::uint64_t>(glb.size()) - 20)
        fail("Invalid GLB 1 JSON section");
    return jsonObject(QByteArrayView(glb).sliced(20, contentLength));
}

} // namespace

B3dmContainer readB3dmContainer(const QByteArray& file)
{
    const std::uint64_t size = static_cast<std::uint64_t>(file.size());
    if (size < 40 || size > 67108864)
        fail("b3dm must be 40 bytes to 64 MiB");
    if (std::memcmp(file.constData(), "b3dm", 4) != 0 || field(file, 4) != 1)
        fail("Expected b3dm version 1, 28-byte header");
    if (field(file, 8) != size)
        fail("b3dm byteLength differs from file size");

    std::uint64_t lengths[4];
    std::uint64_t starts[4];
    std::uint64_t offset = 28;
    for (int i = 0; i < 4; ++i) {
        lengths[i] = field(file, 12 + 4 * i);
        if (lengths[i] > size - offset)
            fail("b3dm table exceeds file bounds");
        starts[i] = offset;
        offset += lengths[i];
    }
    if (lengths[0] > 1048576 || lengths[2] > 1048576)
        fail("b3dm JSON tables exceed 1 MiB");
    if (lengths[0] == 0 && lengths[1] != 0)
        fail("Feature binary requires JSON");
    if (lengths[2] == 0 && lengths[3] != 0)
        fail("Batch binary requires JSON");

    B3dmContainer container;
    auto section = [&](int i) {
        return QByteArrayView(file).sliced(static_cast<qsizetype>(starts[i]), static_cast<qsizetype>(lengths[i]));
    };
    if (lengths[0] > 0)
        container.featureTable = jsonObject(section(0));
    if (lengths[2] > 0)
        container.batchTable = jsonObject(section(2));
    container.featureTableBinary = section(1).toByteArray();
    container.batchTableBinary = section(3).toByteArray();

    const std::uint64_t o = offset;
    if (size - o < 12 || std::memcmp(file.constData() + o, "glTF", 4) != 0)
        fail("Missing embedded GLB");
    container.glbVersion = field(file, o + 4);
    if (container.glbVersion != 1 && container.glbVersion != 2)
        fail("Unsupported embedded GLB version");
    const std::uint64_t glbLength = field(file, o + 8);
    if (glbLength < 20 || glbLength > size - o)
        fail("Embedded GLB length exceeds b3dm");
    const std::uint64_t trailing = size - o - glbLength;
    if (trailing > 7)
        fail("Excess trailing b3dm padding");
    for (std::uint64_t i = o + glbLength; i < size; ++i)
        if (file[static_cast<qsizetype>(i)] != '\0')
            fail("Nonzero trailing b3dm padding");
    container.glb = file.mid(static_cast<qsizetype>(o), static_cast<qsizetype>(glbLength));

    container.tableFree =
        lengths[0] == 0 && lengths[1] == 0 && lengths[2] == 0 && lengths[3] == 0 && container.glbVersion == 1;
    if (!container.tableFree) {
        if (o % 8 != 0 || size % 8 != 0)
            fail("b3dm sections require 8-byte alignment");
        container.batchLength = batchLength(container.featureTable, container.featureTableBinary);
    }
    if (container.featureTable.contains(QLatin1String("RTC_CENTER")))
        container.rtcCenter =
            rtcCenter(container.featureTable.value(QLatin1String("RTC_CENTER")), container.featureTableBinary);

    container.gltfJson = container.glbVersion == 2 ? glb2Json(container.glb) : glb1Json(container.glb);
    return container;
}

} // namespace Vantrel3D
