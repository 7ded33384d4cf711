#include "LegacyB3dmFixture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cstring>

namespace VantrelTest {

const char legacyVertexShader[] =
    "precision highp float;\nattribute vec3 a_pos;\nuniform mat4 u_mv;\nuniform mat4 u_proj;\n"
    "attribute vec2 a_texc;\nvarying vec2 v_texc;\nvoid main(void) {\nv_texc = a_texc;\n"
    "gl_Position = u_proj * u_mv * vec4(a_pos, 1.0);\n}\n";
const char legacyFragmentShader[] =
    "precision highp float;\nvarying vec2 v_texc;\nuniform sampler2D u_tex;\nvoid main(void) {\n"
    "gl_FragColor = texture2D(u_tex, v_texc);\n}\n";

namespace {

void appendU32(QByteArray& out, quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    out.append(b, 4);
}

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

QJsonObject view(qsizetype offset, qsizetype length, int target = 0)
{
    QJsonObject v{{s("buffer"), s("binary_glTF")},
                  {s("byteOffset"), static_cast<qint64>(offset)},
                  {s("byteLength"), static_cast<qint64>(length)}};
    if (target)
        v.insert(s("target"), target);
    return v;
}

QByteArray redGreenPng()
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(QColor(200, 30, 30));
    image.setPixelColor(1, 1, QColor(30, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

LegacyB3dmFixture LegacyB3dmFixture::make(const QByteArray& vertexShader, const QByteArray& fragmentShader)
{
    LegacyB3dmFixture f;
    QJsonObject views;
    auto add = [&](const char* id, const QByteArray& bytes, int target = 0) {
        while (f.body.size() % 4)
            f.body.append('\0');
        views.insert(s(id), view(f.body.size(), bytes.size(), target));
        f.body.append(bytes);
    };
    add("bvPos", QByteArray(reinterpret_cast<const char*>(positions), sizeof positions), 34962);
    add("bvUv", QByteArray(reinterpret_cast<const char*>(uvs), sizeof uvs), 34962);
    add("bvIdx", QByteArray(reinterpret_cast<const char*>(indices), sizeof indices), 34963);
    add("bvImg", redGreenPng());
    add("bvVs", vertexShader);
    add("bvFs", fragmentShader);

    auto parameter = [](const char* semantic, int type) {
        QJsonObject p{{s("type"), type}};
        if (semantic)
            p.insert(s("semantic"), s(semantic));
        return p;
    };
    const QJsonObject technique{
        {s("parameters"), QJsonObject{{s("tex"), parameter(nullptr, 35678)},
                                      {s("mv"), parameter("CESIUM_RTC_MODELVIEW", 35676)},
                                      {s("proj"), parameter("PROJECTION", 35676)},
                                      {s("pos"), parameter("POSITION", 35665)},
                                      {s("texc"), parameter("TEXCOORD_0", 35664)}}},
        {s("states"), QJsonObject{{s("enable"), QJsonArray{2929, 2884}}}},
        {s("attributes"), QJsonObject{{s("a_pos"), s("pos")}, {s("a_texc"), s("texc")}}},
        {s("uniforms"), QJsonObject{{s("u_tex"), s("tex")}, {s("u_mv"), s("mv")}, {s("u_proj"), s("proj")}}},
        {s("program"), s("prog")}};
    auto shader = [](int type, const char* viewId) {
        return QJsonObject{{s("type"), type},
                           {s("extensions"), QJsonObject{{s("KHR_binary_glTF"), QJsonObject{{s("bufferView"), s(viewId)}}}}}};
    };
    f.gltf = QJsonObject{
        {s("scene"), s("defaultScene")},
        {s("scenes"), QJsonObject{{s("defaultScene"), QJsonObject{{s("nodes"), QJsonArray{QJsonValue(s("node"))}}}}}},
        {s("nodes"), QJsonObject{{s("node"), QJsonObject{{s("meshes"), QJsonArray{QJsonValue(s("mesh"))}}}}}},
        {s("meshes"),
         QJsonObject{{s("mesh"),
                      QJsonObject{{s("primitives"),
                                   QJsonArray{QJsonValue(QJsonObject{{s("attributes"), QJsonObject{{s("POSITION"), s("pos")}, {s("TEXCOORD_0"), s("uv")}}},
                                                          {s("indices"), s("idx")},
                                                          {s("material"), s("mat")},
                                                          {s("mode"), 4}})}}}}}},
        {s("accessors"),
         QJsonObject{{s("pos"), QJsonObject{{s("bufferView"), s("bvPos")}, {s("byteOffset"), 0}, {s("componentType"), 5126},
                                             {s("count"), 3}, {s("type"), s("VEC3")},
                                             {s("min"), QJsonArray{0, 0, 0}}, {s("max"), QJsonArray{2, 3, 1}}}},
                     {s("uv"), QJsonObject{{s("bufferView"), s("bvUv")}, {s("byteOffset"), 0}, {s("componentType"), 5126},
                                            {s("count"), 3}, {s("type"), s("VEC2")}}},
                     {s("idx"), QJsonObject{{s("bufferView"), s("bvIdx")}, {s("byteOffset"), 0}, {s("componentType"), 5123},
                                             {s("count"), 3}, {s("type"), s("SCALAR")}}}}},
        {s("bufferViews"), views},
        {s("buffers"), QJsonObject{{s("binary_glTF"), QJsonObject{{s("byteLength"), static_cast<qint64>(f.body.size())}}}}},
        {s("images"), QJsonObject{{s("img"), QJsonObject{{s("extensions"),
                                                          QJsonObject{{s("KHR_binary_glTF"),
                                                                       QJsonObject{{s("bufferView"), s("bvImg")},
                                                                                   {s("mimeType"), s("image/png")},
                                                                                   {s("height"), 2}, {s("width"), 2}}}}}}}}},
        {s("samplers"), QJsonObject{{s("smp"), QJsonObject{{s("magFilter"), 9729}, {s("minFilter"), 9729},
                                                            {s("wrapS"), 33071}, {s("wrapT"), 33071}}}}},
        {s("textures"), QJsonObject{{s("tex"), QJsonObject{{s("format"), 6407}, {s("internalFormat"), 6407},
                                                            {s("sampler"), s("smp")}, {s("source"), s("img")}}}}},
        {s("materials"), QJsonObject{{s("mat"), QJsonObject{{s("technique"), s("tech")},
                                                             {s("values"), QJsonObject{{s("tex"), s("tex")}}}}}}},
        {s("techniques"), QJsonObject{{s("tech"), technique}}},
        {s("programs"), QJsonObject{{s("prog"), QJsonObject{{s("attributes"), QJsonArray{s("a_pos"), s("a_texc")}},
                                                             {s("vertexShader"), s("vs")}, {s("fragmentShader"), s("fs")}}}}},
        {s("shaders"), QJsonObject{{s("vs"), shader(35633, "bvVs")}, {s("fs"), shader(35632, "bvFs")}}},
        {s("extensionsUsed"), QJsonArray{s("KHR_binary_glTF"), s("CESIUM_RTC")}},
        {s("extensions"), QJsonObject{{s("CESIUM_RTC"), QJsonObject{{s("center"), QJsonArray{1000.5, -2000.25, 3000}}}}}}};
    return f;
}

QByteArray LegacyB3dmFixture::glb1() const
{
    const QByteArray content = QJsonDocument(gltf).toJson(QJsonDocument::Compact);
    QByteArray out("glTF");
    appendU32(out, 1);
    appendU32(out, static_cast<quint32>(20 + content.size() + body.size()));
    appendU32(out, static_cast<quint32>(content.size()));
    appendU32(out, 0);
    out.append(content);
    out.append(body);
    return out;
}

QByteArray LegacyB3dmFixture::b3dm(int padding) const
{
    return b3dmFrom({}, {}, {}, {}, glb1(), padding);
}

QByteArray b3dmFrom(const QByteArray& featureJson, const QByteArray& featureBinary, const QByteArray& batchJson,
                    const QByteArray& batchBinary, const QByteArray& glb, int padding)
{
    QByteArray out("b3dm");
    appendU32(out, 1);
    const qsizetype total = 28 + featureJson.size() + featureBinary.size() + batchJson.size() + batchBinary.size()
        + glb.size() + padding;
    appendU32(out, static_cast<quint32>(total));
    appendU32(out, static_cast<quint32>(featureJson.size()));
    appendU32(out, static_cast<quint32>(featureBinary.size()));
    appendU32(out, static_cast<quint32>(batchJson.size()));
    appendU32(out, static_cast<quint32>(batchBinary.size()));
    out.append(featureJson);
    out.append(featureBinary);
    out.append(batchJson);
    out.append(batchBinary);
    out.append(glb);
    out.append(QByteArray(padding, '\0'));
    return out;
}

} // namespace VantrelTest
