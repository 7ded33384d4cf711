#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace VantrelTest {

// The legacy profile's shader texts.
extern const char legacyVertexShader[];
extern const char legacyFragmentShader[];

// A conforming legacy b3dm in parts: a glTF 1 document (one node, one mesh of
// one indexed triangle with UVs, one RGB PNG texture, CESIUM_RTC) and its
// binary body. Tests change the parts and pack them again.
struct LegacyB3dmFixture {
    QJsonObject gltf;
    QByteArray body;

    // Positions, UVs and indices as stored in the body.
    static constexpr float positions[9] = {0, 0, 0, 2, 0, 0, 0, 3, 1};
    static constexpr float uvs[6] = {0, 0, 1, 0, 0, 1};
    static constexpr unsigned short indices[3] = {0, 1, 2};

    static LegacyB3dmFixture make(const QByteArray& vertexShader = legacyVertexShader,
                                  const QByteArray& fragmentShader = legacyFragmentShader);

    QByteArray glb1() const;
    QByteArray b3dm(int padding = 0) const;
};

// A b3dm file around any GLB and tables, with zero padding bytes after it.
QByteArray b3dmFrom(const QByteArray& featureJson, const QByteArray& featureBinary, const QByteArray& batchJson,
                    const QByteArray& batchBinary, const QByteArray& glb, int padding = 0);

} // namespace VantrelTest
