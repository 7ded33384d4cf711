#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

namespace VantrelTest {

// Builds glTF 2.0 documents in code: a JSON root plus one binary buffer
// (buffer 0), written as GLB, as JSON with a base64 data URI or as JSON with
// an external buffer URI.
class GltfTestWriter {
public:
    GltfTestWriter();

    QJsonObject root;
    QByteArray binary;

    // Appends to a root-level array and returns the new element's index.
    int append(const QString& array, const QJsonObject& element);
    // Appends bytes to the binary buffer (4-byte aligned) as a new view.
    int addView(const QByteArray& bytes, int byteStride = 0);
    int addAccessor(int view, int componentType, int count, const QString& type, int byteOffset = 0,
                    bool normalized = false);
    // A mesh of one triangle-list primitive; returns the mesh index.
    int addMesh(const QJsonObject& attributes, int indices = -1, int material = -1);

    // Buffer 0 is the GLB binary chunk (no uri).
    QByteArray glb() const;
    QByteArray gltfWithDataUri() const;
    QByteArray gltfWithUri(const QString& uri) const;

    static QByteArray glbFrom(const QByteArray& json, const QByteArray& bin, std::uint32_t version = 2,
                              bool withBinChunk = true);

    template <typename T>
    static QByteArray bytesOf(const std::vector<T>& values)
    {
        QByteArray out(static_cast<qsizetype>(values.size() * sizeof(T)), '\0');
        if (!values.empty())
            std::memcpy(out.data(), values.data(), values.size() * sizeof(T));
        return out;
    }

private:
    QByteArray jsonWithBuffer(const QJsonObject& buffer) const;
};

} // namespace VantrelTest
