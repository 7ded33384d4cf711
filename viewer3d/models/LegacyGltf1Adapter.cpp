#include "viewer3d/models/LegacyGltf1Adapter.h"

#include "viewer3d/models/GlbPacking.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

const char vertexShader[] =
    "precision highp float;\nattribute vec3 a_pos;\nuniform mat4 u_mv;\nuniform mat4 u_proj;\n"
    "attribute vec2 a_texc;\nvarying vec2 v_texc;\nvoid main(void) {\nv_texc = a_texc;\n"
    "gl_Position = u_proj * u_mv * vec4(a_pos, 1.0);\n}\n";
const char fragmentShader[] =
    "precision highp float;\nvarying vec2 v_texc;\nuniform sampler2D u_tex;\nvoid main(void) {\n"
    "gl_FragColor = texture2D(u_tex, v_texc);\n}\n";

QJsonObject fixedTechnique()
{
    auto parameter = [](const char* semantic, int type) {
        QJsonObject p{{key("type"), type}};
        if (semantic)
            p.insert(key("semantic"), key(semantic));
        return p;
    };
    return QJsonObject{
        {key("parameters"), QJsonObject{{key("tex"), parameter(nullptr, 35678)},
                                        {key("mv"), parameter("CESIUM_RTC_MODELVIEW", 35676)},
                                        {key("proj"), parameter("PROJECTION", 35676)},
                                        {key("pos"), parameter("POSITION", 35665)},
                                        {key("texc"), parameter("TEXCOORD_0", 35664)}}},
        {key("states"), QJsonObject{{key("enable"), QJsonArray{2929, 2884}}}},
        {key("attributes"), QJsonObject{{key("a_pos"), key("pos")}, {key("a_texc"), key("texc")}}},
        {key("uniforms"), QJsonObject{{key("u_tex"), key("tex")}, {key("u_mv"), key("mv")}, {key("u_proj"), key("proj")}}}};
}

// JSON equality with numbers compared by value.
bool sameJson(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isDouble() || b.isDouble())
        return a.isDouble() && b.isDouble() && a.toDouble() == b.toDouble();
    if (a.isArray() || b.isArray()) {
        if (!a.isArray() || !b.isArray())
            return false;
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x[i], y[i]))
                return false;
        return true;
    }
    if (a.isObject() || b.isObject()) {
        if (!a.isObject() || !b.isObject())
            return false;
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameJson(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    return a == b;
}

bool isNumber(const QJsonValue& value, double expected)
{
    return value.isDouble() && value.toDouble() == expected;
}

const char* const dictionaries[] = {"buffers", "bufferViews", "accessors", "images", "samplers",
                                    "textures", "materials", "meshes", "nodes", "scenes"};

struct Converter {
    const QJsonObject& root;
    const LegacyIdIndex& index;
    const QByteArray& body;
    QString techniqueId;

    int ref(const char* dictionary, const QJsonValue& value) const
    {
        return resolveLegacyReference(index, key(dictionary), value);
    }

    QJsonObject accessor(QJsonObject entry) const
    {
        requireLegacyFields(entry, {key("bufferView"), key("byteOffset"), key("componentType"), key("count"),
                                    key("type"), key("min"), key("max")});
        entry.insert(key("bufferView"), ref("bufferViews", entry.value(key("bufferView"))));
        return entry;
    }

    QJsonObject bufferView(QJsonObject entry) const
    {
        requireLegacyFields(entry, {key("buffer"), key("byteOffset"), key("byteLength"), key("target")});
        entry.insert(key("buffer"), ref("buffers", entry.value(key("buffer"))));
        return entry;
    }

    QJsonObject buffer(const QString& id, const QJsonObject& entry, qsizetype count) const
    {
        requireLegacyFields(entry, {key("byteLength")});
        if (count != 1 || id != key("binary_glTF")
            || !isNumber(entry.value(key("byteLength")), static_cast<double>(body.size())))
            fail("Expected one exact embedded legacy buffer");
        return entry;
    }

    QJsonObject image(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("extensions")});
        const QJsonObject extensions = entry.value(key("extensions")).toObject();
        requireLegacyFields(extensions, {key("KHR_binary_glTF")});
        const QJsonObject binary = extensions.value(key("KHR_binary_glTF")).toObject();
        requireLegacyFields(binary, {key("bufferView"), key("mimeType"), key("height"), key("width")});
        QJsonObject out{{key("bufferView"), ref("bufferViews", binary.value(key("bufferView")))}};
        if (binary.contains(key("mimeType")))
            out.insert(key("mimeType"), binary.value(key("mimeType")));
        return out;
    }

    QJsonObject sampler(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("minFilter"), key("magFilter"), key("wrapS"), key("wrapT")});
        return entry;
    }

    QJsonObject texture(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("format"), key("internalFormat"), key("sampler"), key("source")});
        if (!isNumber(entry.value(key("format")), 6407) || !isNumber(entry.value(key("internalFormat")), 6407))
            fail("Only opaque RGB legacy textures supported");
        const int sampler = ref("samplers", entry.value(key("sampler")));
        const int source = ref("images", entry.value(key("source")));
        return QJsonObject{{key("sampler"), sampler}, {key("source"), source}};
    }

    QJsonObject material(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("technique"), key("values")});
        const QJsonObject values = entry.value(key("values")).toObject();
        requireLegacyFields(values, {key("tex")});
        if (entry.value(key("technique")) != QJsonValue(techniqueId))
            fail("Unknown legacy material technique");
        const int texture = ref("textures", values.value(key("tex")));
        return QJsonObject{
            {key("pbrMetallicRoughness"),
             QJsonObject{{key("baseColorTexture"), QJsonObject{{key("index"), texture}}}, {key("metallicFactor"), 0}}},
            {key("extensions"), QJsonObject{{key("KHR_materials_unlit"), QJsonObject{}}}}};
    }

    QJsonObject mesh(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("primitives")});
        const QJsonValue primitives = entry.value(key("primitives"));
        if (!primitives.isArray() || primitives.toArray().isEmpty())
            fail("Missing legacy primitives");
        QJsonArray out;
        for (const QJsonValue& value : primitives.toArray()) {
            if (!value.isObject())
                fail("Invalid legacy primitive");
            const QJsonObject primitive = value.toObject();
            requireLegacyFields(primitive, {key("attributes"), key("indices"), key("material"), key("mode")});
            if (!isNumber(primitive.value(key("mode")), 4))
                fail("Legacy adapter only supports triangles");
            const QJsonObject attributes = primitive.value(key("attributes")).toObject();
            requireLegacyFields(attributes, {key("POSITION"), key("TEXCOORD_0")});
            if (attributes.size() != 2)
                fail("Expected legacy position and UV");
            const int position = ref("accessors", attributes.value(key("POSITION")));
            const int texcoord = ref("accessors", attributes.value(key("TEXCOORD_0")));
            const int indices = ref("accessors", primitive.value(key("indices")));
            const int material = ref("materials", primitive.value(key("material")));
            out.append(QJsonObject{
                {key("attributes"), QJsonObject{{key("POSITION"), position}, {key("TEXCOORD_0"), texcoord}}},
                {key("indices"), indices},
                {key("material"), material},
                {key("mode"), 4}});
        }
        return QJsonObject{{key("primitives"), out}};
    }

    QJsonObject node(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("meshes")});
        const QJsonValue meshes = entry.value(key("meshes"));
        if (!meshes.isArray() || meshes.toArray().size() != 1)
            fail("Legacy adapter expects one mesh and no node transform");
        return QJsonObject{{key("mesh"), ref("meshes", meshes.toArray().at(0))}};
    }

    QJsonObject scene(const QJsonObject& entry) const
    {
        requireLegacyFields(entry, {key("nodes")});
        const QJsonValue nodes = entry.value(key("nodes"));
        if (!nodes.isArray())
            fail("Missing legacy scene nodes");
        QJsonArray out;
        for (const QJsonValue& n : nodes.toArray())
            out.append(ref("nodes", n));
        return QJsonObject{{key("nodes"), out}};
    }

    QJsonArray convert(const QString& name) const
    {
        const QJsonObject dictionary = root.value(name).toObject();
        QJsonArray out;
        // QJsonObject iterates in ascending key order: the index order.
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            if (name == key("accessors"))
                out.append(accessor(entry));
            else if (name == key("bufferViews"))
                out.append(bufferView(entry));
            else if (name == key("buffers"))
                out.append(buffer(it.key(), entry, dictionary.size()));
            else if (name == key("images"))
                out.append(image(entry));
            else if (name == key("materials"))
                out.append(material(entry));
            else if (name == key("meshes"))
                out.append(mesh(entry));
            else if (name == key("nodes"))
                out.append(node(entry));
            else if (name == key("samplers"))
                out.append(sampler(entry));
            else if (name == key("scenes"))
                out.append(scene(entry));
            else
                out.append(texture(entry));
        }
        if (name == key("buffers") && dictionary.size() != 1)
            fail("Expected one exact embedded legacy buffer");
        return out;
    }
};

void checkShaders(const QJsonObject& root, const LegacyIdIndex& index, const QByteArray& body)
{
    const QJsonObject shaders = root.value(key("shaders")).toObject();
    if (shaders.size() != 2 || !shaders.contains(key("vs")) || !shaders.contains(key("fs")))
        fail("Unsupported legacy shaders");
    const struct {
        const char* id;
        int stage;
        const char* text;
    } expected[] = {{"vs", 35633, vertexShader}, {"fs", 35632, fragmentShader}};
    for (const auto& e : expected) {
        const QJsonObject shader = shaders.value(key(e.id)).toObject();
        requireLegacyFields(shader, {key("type"), key("extensions")});
        if (shader.value(key("type")).toDouble(0.0) != e.stage)
            fail("Unexpected shader stage");
        const QJsonObject extensions = shader.value(key("extensions")).toObject();
        requireLegacyFields(extensions, {key("KHR_binary_glTF")});
        const QJsonObject binary = extensions.value(key("KHR_binary_glTF")).toObject();
        requireLegacyFields(binary, {key("bufferView")});
        if (legacyBinaryView(root, index, body, binary.value(key("bufferView"))) != QByteArray(e.text))
            fail("Unsupported legacy shader program");
    }
}

QString checkProgram(const QJsonObject& root)
{
    const QJsonObject programs = root.value(key("programs")).toObject();
    if (programs.size() != 1)
        fail("Multiple legacy programs unsupported");
    const QJsonObject program = programs.begin().value().toObject();
    requireLegacyFields(program, {key("attributes"), key("vertexShader"), key("fragmentShader")});
    if (program.value(key("vertexShader")) != QJsonValue(key("vs"))
        || program.value(key("fragmentShader")) != QJsonValue(key("fs"))
        || program.value(key("attributes")) != QJsonValue(QJsonArray{key("a_pos"), key("a_texc")}))
        fail("Unsupported legacy program binding");
    return programs.begin().key();
}

QString checkTechnique(const QJsonObject& root, const QString& programId)
{
    const QJsonObject techniques = root.value(key("techniques")).toObject();
    if (techniques.size() != 1)
        fail("Multiple legacy techniques unsupported");
    QJsonObject technique = techniques.begin().value().toObject();
    const QJsonValue program = technique.take(key("program"));
    if (!sameJson(technique, fixedTechnique()) || program != QJsonValue(programId))
        fail("Unsupported legacy technique/state");
    return techniques.begin().key();
}

} // namespace

void requireLegacyFields(const QJsonObject& object, const QStringList& allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key()))
            fail("Unsupported field in Verezodo glTF 1 profile");
}

int resolveLegacyReference(const LegacyIdIndex& index, const QString& dictionary, const QJsonValue& value)
{
    if (!value.isString())
        fail("Broken legacy object reference");
    const auto entries = index.constFind(dictionary);
    if (entries == index.constEnd())
        fail("Broken legacy object reference");
    const auto entry = entries->constFind(value.toString());
    if (entry == entries->constEnd())
        fail("Broken legacy object reference");
    return entry.value();
}

QByteArray legacyBinaryView(const QJsonObject& gltf1, const LegacyIdIndex& index, const QByteArray& body,
                            const QJsonValue& value)
{
    resolveLegacyReference(index, key("bufferViews"), value);
    const QJsonObject view = gltf1.value(key("bufferViews")).toObject().value(value.toString()).toObject();
    const double offset = view.value(key("byteOffset")).toDouble(-1.0);
    const double length = view.value(key("byteLength")).toDouble(-1.0);
    if (!(offset >= 0.0) || !(length >= 0.0) || std::floor(offset) != offset || std::floor(length) != length
        || offset + length > static_cast<double>(body.size()))
        fail("Legacy binary view out of bounds");
    return body.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(length));
}

LegacyGltf1Glb adaptLegacyGltf1(const B3dmContainer& container)
{
    // The size test only guards containers not made by the container reader.
    if (container.glbVersion != 1 || !container.tableFree || container.glb.size() < 20)
        fail("Legacy adapter requires table-free GLB 1 b3dm");
    const QJsonObject& root = container.gltfJson;
    requireLegacyFields(root, {key("scene"), key("scenes"), key("nodes"), key("samplers"), key("techniques"),
                               key("programs"), key("shaders"), key("bufferViews"), key("meshes"), key("accessors"),
                               key("materials"), key("textures"), key("images"), key("buffers"),
                               key("extensionsUsed"), key("extensions")});
    if (root.contains(key("extensionsUsed"))) {
        const QJsonValue used = root.value(key("extensionsUsed"));
        if (!used.isArray())
            fail("Legacy extensionsUsed must be an array");
        for (const QJsonValue& name : used.toArray())
            if (name != QJsonValue(key("KHR_binary_glTF")) && name != QJsonValue(key("CESIUM_RTC")))
                fail("Unsupported legacy extension");
    }

    const QJsonObject extensions = root.value(key("extensions")).toObject();
    requireLegacyFields(extensions, {key("CESIUM_RTC")});
    const QJsonObject rtc = extensions.value(key("CESIUM_RTC")).toObject();
    requireLegacyFields(rtc, {key("center")});
    const QJsonArray center = rtc.value(key("center")).toArray();
    if (center.size() != 3)
        fail("Missing legacy CESIUM_RTC center");
    double c[3];
    for (int i = 0; i < 3; ++i) {
        if (!center[i].isDouble() || !std::isfinite(center[i].toDouble()))
            fail("Invalid legacy RTC");
        c[i] = center[i].toDouble();
    }

    // The GLB 1 header was checked by the container reader: the content
    // length fits inside the GLB.
    const quint32 contentLength = qFromLittleEndian<quint32>(container.glb.constData() + 12);
    if (contentLength > container.glb.size() - 20)
        fail("Legacy adapter requires table-free GLB 1 b3dm");
    const QByteArray body = container.glb.mid(20 + static_cast<qsizetype>(contentLength));

    QJsonObject output{{key("asset"), QJsonObject{{key("version"), key("2.0")}}},
                       {key("extensionsUsed"), QJsonArray{key("KHR_materials_unlit")}}};

    LegacyIdIndex index;
    for (const char* name : dictionaries) {
        const QJsonValue value = root.value(key(name));
        if (!value.isObject())
            fail("Missing legacy dictionary");
        const QJsonObject dictionary = value.toObject();
        if (dictionary.size() > 16384)
            fail("Legacy dictionary exceeds limit");
        QHash<QString, int>& ids = index[key(name)];
        int next = 0;
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
            if (!it.value().isObject())
                fail("Legacy dictionary entry must be object");
            ids.insert(it.key(), next++);
        }
    }

    checkShaders(root, index, body);
    const QString programId = checkProgram(root);
    const QString techniqueId = checkTechnique(root, programId);

    const Converter converter{root, index, body, techniqueId};
    for (const char* name : {"accessors", "bufferViews", "buffers", "images", "materials", "meshes", "nodes",
                             "samplers", "scenes", "textures"})
        output.insert(key(name), converter.convert(key(name)));
    output.insert(key("scene"), resolveLegacyReference(index, key("scenes"), root.value(key("scene"))));

    return { packGlb2(
                 Vantrel::Core::Serialization::JsonText::write(QJsonDocument(output), QJsonDocument::Compact), body),
        { c[0], c[1], c[2] } };
}

} // namespace Vantrel3D
