#include "GltfTestWriter.h"

#include <QJsonDocument>
#include <QtEndian>

namespace VantrelTest {

GltfTestWriter::GltfTestWriter()
{
    root.insert(QStringLiteral("asset"), QJsonObject{{QStringLiteral("version"), QStringLiteral("2.0")}});
}

int GltfTestWriter::append(const QString& array, const QJsonObject& element)
{
    QJsonArray items = root.value(array).toArray();
    items.append(element);
    root.insert(array, items);
    return static_cast<int>(items.size() - 1);
}

int GltfTestWriter::addView(const QByteArray& bytes, int byteStride)
{
    while (binary.size() % 4 != 0)
        binary.append('\0');
    QJsonObject view{{QStringLiteral("buffer"), 0},
                     {QStringLiteral("byteOffset"), static_cast<qint64>(binary.size())},
                     {QStringLiteral("byteLength"), static_cast<qint64>(bytes.size())}};
    if (byteStride > 0)
        view.insert(QStringLiteral("byteStride"), byteStride);
    binary.append(bytes);
    return append(QStringLiteral("bufferViews"), view);
}

int GltfTestWriter::addAccessor(int view, int componentType, int count, const QString& type, int byteOffset,
                                bool normalized)
{
    QJsonObject accessor{{QStringLiteral("componentType"), componentType},
                         {QStringLiteral("count"), count},
                         {QStringLiteral("type"), type}};
    if (view >= 0)
        accessor.insert(QStringLiteral("bufferView"), view);
    if (byteOffset)
        accessor.insert(QStringLiteral("byteOffset"), byteOffset);
    if (normalized)
        accessor.insert(QStringLiteral("normalized"), true);
    return append(QStringLiteral("accessors"), accessor);
}

int GltfTestWriter::addMesh(const QJsonObject& attributes, int indices, int material)
{
    QJsonObject primitive{{QStringLiteral("attributes"), attributes}};
    if (indices >= 0)
        primitive.insert(QStringLiteral("indices"), indices);
    if (material >= 0)
        primitive.insert(QStringLiteral("material"), material);
    return append(QStringLiteral("meshes"), QJsonObject{{QStringLiteral("primitives"), QJsonArray{QJsonValue(primitive)}}});
}

QByteArray GltfTestWriter::jsonWithBuffer(const QJsonObject& buffer) const
{
    QJsonObject out = root;
    if (!binary.isEmpty() || out.contains(QStringLiteral("bufferViews")))
        out.insert(QStringLiteral("buffers"), QJsonArray{QJsonValue(buffer)});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QByteArray GltfTestWriter::glb() const
{
    const QByteArray json =
        jsonWithBuffer(QJsonObject{{QStringLiteral("byteLength"), static_cast<qint64>(binary.size())}});
    return glbFrom(json, binary);
}

QByteArray GltfTestWriter::gltfWithDataUri() const
{
    return jsonWithBuffer(QJsonObject{
        {QStringLiteral("byteLength"), static_cast<qint64>(binary.size())},
        {QStringLiteral("uri"),
         QString::fromLatin1("data:application/octet-stream;base64," + binary.toBase64())}});
}

QByteArray GltfTestWriter::gltfWithUri(const QString& uri) const
{
    return jsonWithBuffer(QJsonObject{{QStringLiteral("byteLength"), static_cast<qint64>(binary.size())},
                                      {QStringLiteral("uri"), uri}});
}

QByteArray GltfTestWriter::glbFrom(const QByteArray& json, const QByteArray& bin, std::uint32_t version,
                                   bool withBinChunk)
{
    QByteArray paddedJson = json;
    while (paddedJson.size() % 4 != 0)
        paddedJson.append(' ');
    QByteArray paddedBin = bin;
    while (paddedBin.size() % 4 != 0)
        paddedBin.append('\0');
    auto u32 = [](QByteArray& out, std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    QByteArray out("glTF");
    u32(out, version);
    const bool hasBin = withBinChunk && !paddedBin.isEmpty();
    u32(out, static_cast<std::uint32_t>(12 + 8 + paddedJson.size() + (hasBin ? 8 + paddedBin.size() : 0)));
    u32(out, static_cast<std::uint32_t>(paddedJson.size()));
    u32(out, 0x4E4F534Au);
    out.append(paddedJson);
    if (hasBin) {
        u32(out, static_cast<std::uint32_t>(paddedBin.size()));
        u32(out, 0x004E4942u);
        out.append(paddedBin);
    }
    return out;
}

} // namespace VantrelTest
