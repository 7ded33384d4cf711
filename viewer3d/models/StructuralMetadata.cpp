#include "viewer3d/models/StructuralMetadata.h"

#include "viewer3d/models/GltfDocument.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QtEndian>

#include <cgltf.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t maxTables = 16;
constexpr std::uint64_t maxRows = 4096;
constexpr std::uint64_t maxClassProperties = 64;
constexpr std::uint64_t maxCells = 65536;
constexpr std::uint64_t maxStringBytes = 65536;
constexpr std::uint64_t maxTotalStringBytes = 4194304;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

struct ComponentType {
    const char* name;
    std::uint32_t size;
};

constexpr ComponentType componentTypes[] = {
    {"UINT8", 1}, {"INT8", 1}, {"UINT16", 2}, {"INT16", 2},
    {"UINT32", 4}, {"INT32", 4}, {"FLOAT32", 4}, {"FLOAT64", 8},
};

double readComponent(const unsigned char* p, const char* type)
{
    const QByteArrayView t(type);
    if (t == "UINT8")
        return p[0];
    if (t == "INT8")
        return static_cast<std::int8_t>(p[0]);
    if (t == "UINT16")
        return qFromLittleEndian<quint16>(p);
    if (t == "INT16")
        return qFromLittleEndian<qint16>(p);
    if (t == "UINT32")
        return qFromLittleEndian<quint32>(p);
    if (t == "INT32")
        return qFromLittleEndian<qint32>(p);
    if (t == "FLOAT32") {
        const quint32 bits = qFromLittleEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

struct ViewBytes {
    const unsigned char* data = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// A buffer view usable for metadata: loaded, unstrided, uncompressed, inside
// its buffer.
ViewBytes metadataView(const cgltf_data& data, const QJsonValue& number)
{
    const std::uint64_t views = data.buffer_views_count;
    const std::uint64_t index = readMetadataInteger(number, views == 0 ? 0 : views - 1);
    if (index >= views)
        fail("Metadata buffer view missing.");
    const cgltf_buffer_view& view = data.buffer_views[index];
    const cgltf_buffer* buffer = view.buffer;
    if (!buffer || !buffer->data || view.stride != 0 || view.has_meshopt_compression || view.offset > buffer->size
        || view.size > buffer->size - view.offset)
        fail("Invalid metadata buffer view.");
    return {static_cast<const unsigned char*>(buffer->data) + view.offset, view.offset, view.size};
}

struct Totals {
    std::uint64_t cells = 0;
    std::uint64_t stringBytes = 0;
};

void readProperty(const cgltf_data& data, const QString& key, const QJsonObject& classProperty,
                  const QJsonObject& tableProperties, std::uint64_t count, Totals& totals,
                  std::vector<QJsonObject>& rows, const std::function<void()>& cancelCheck)
{
    static const char* const unsupportedClassMembers[] = {"array", "normalized", "offset", "scale", "noData", "default"};
    for (const char* member : unsupportedClassMembers)
        if (classProperty.contains(QLatin1String(member)))
            fail("Metadata arrays/transforms/defaults are not supported yet.");
    if (!tableProperties.contains(key)) {
        if (classProperty.value(QLatin1String("required")).toBool(false))
            fail("Required metadata property missing.");
        return;
    }
    const QJsonValue tableValue = tableProperties.value(key);
    if (!tableValue.isObject())
        fail("Invalid table property.");
    const QJsonObject tableProperty = tableValue.toObject();
    for (const char* member : {"arrayOffsets", "offset", "scale"})
        if (tableProperty.contains(QLatin1String(member)))
            fail("Metadata arrays/transforms are not supported yet.");

    const QString type = classProperty.value(QLatin1String("type")).toString();
    const ViewBytes values = metadataView(data, tableProperty.value(QLatin1String("values")));
    const QString componentType = classProperty.value(QLatin1String("componentType")).toString();
    const std::uint64_t components = type == QLatin1String("VEC2") ? 2
        : type == QLatin1String("VEC3")                             ? 3
        : type == QLatin1String("VEC4")                             ? 4
                                                                    : 1;
    const bool numeric = type == QLatin1String("SCALAR") || components > 1;
    const bool boolean = type == QLatin1String("BOOLEAN");
    const bool string = type == QLatin1String("STRING");

    if (!numeric) {
        if (boolean) {
            if (values.size < (count + 7) / 8)
                fail("Truncated metadata boolean values.");
        } else if (!string) {
            fail("Unsupported metadata property type.");
        }
    }

    const ComponentType* component = nullptr;
    if (numeric) {
        totals.cells += (components - 1) * count;
        if (totals.cells > maxCells)
            fail("Metadata component budget exceeded.");
        for (const ComponentType& c : componentTypes)
            if (componentType == QLatin1String(c.name))
                component = &c;
        if (!component)
            fail("Unsupported metadata scalar component type.");
        if (values.offset % component->size != 0 || values.size < components * component->size * count)
            fail("Truncated or misaligned metadata scalar values.");
    }

    ViewBytes offsets;
    if (string) {
        if (tableProperty.contains(QLatin1String("stringOffsetType"))
            && tableProperty.value(QLatin1String("stringOffsetType")).toString() != QLatin1String("UINT32"))
            fail("Only UINT32 metadata string offsets are supported.");
        offsets = metadataView(data, tableProperty.value(QLatin1String("stringOffsets")));
        if (offsets.offset % 4 != 0 || offsets.size < 4 * count + 4)
            fail("Truncated or misaligned metadata string offsets.");
        if (qFromLittleEndian<quint32>(offsets.data) != 0)
            fail("Metadata strings must start at offset zero.");
    }

    const bool floating = component && component->name[0] == 'F';
    for (std::uint64_t r = 0; r < count; ++r) {
        if (r % 256 == 0)
            cancelCheck();
        QJsonValue value;
        if (numeric) {
            QJsonArray array;
            double first = 0.0;
            for (std::uint64_t c = 0; c < components; ++c) {
                const double v = readComponent(values.data + (r * components + c) * component->size, component->name);
                if (floating && !std::isfinite(v))
                    fail("Non-finite metadata scalar.");
                if (components == 1)
                    first = v;
                else
                    array.append(v);
            }
            value = components == 1 ? QJsonValue(first) : QJsonValue(array);
        } else if (boolean) {
            value = ((values.data[r / 8] >> (r % 8)) & 1) != 0;
        } else {
            const quint32 start = qFromLittleEndian<quint32>(offsets.data + 4 * r);
            const quint32 end = qFromLittleEndian<quint32>(offsets.data + 4 * (r + 1));
            if (start > end || end > values.size)
                fail("Metadata string offset outside values.");
            const std::uint64_t length = end - start;
            totals.stringBytes += length;
            if (length > maxStringBytes || totals.stringBytes > maxTotalStringBytes)
                fail("Metadata string budget exceeded.");
            QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(
                QByteArrayView(reinterpret_cast<const char*>(values.data) + start, static_cast<qsizetype>(length)));
            if (decoder.hasError())
                fail("Invalid UTF-8 metadata string.");
            value = text;
        }
        rows[r].insert(key, value);
    }
}

std::shared_ptr<const GltfPropertyTable> readTable(const cgltf_data& data, const QJsonValue& element,
                                                   const QJsonObject& classes, Totals& totals,
                                                   const std::function<void()>& cancelCheck)
{
    cancelCheck();
    if (!element.isObject())
        fail("Invalid property table.");
    const QJsonObject tableObject = element.toObject();
    auto table = std::make_shared<GltfPropertyTable>();
    table->className = tableObject.value(QLatin1String("class")).toString();
    table->name = tableObject.value(QLatin1String("name")).toString();
    const QJsonValue classValue = classes.value(table->className);
    if (!classValue.isObject())
        fail("Unknown metadata class.");
    const QJsonValue classProperties = classValue.toObject().value(QLatin1String("properties"));
    const QJsonValue tableProperties = tableObject.value(QLatin1String("properties"));
    if (!classProperties.isObject() || !tableProperties.isObject())
        fail("Metadata property definitions missing.");
    const QJsonObject classProps = classProperties.toObject();
    const QJsonObject tableProps = tableProperties.toObject();

    const std::uint64_t count = readMetadataInteger(tableObject.value(QLatin1String("count")), maxRows);
    const auto propertyCount = static_cast<std::uint64_t>(classProps.size());
    if (count == 0 || propertyCount > maxClassProperties)
        fail("Metadata row/property budget exceeded.");
    totals.cells += propertyCount * count;
    if (totals.cells > maxCells)
        fail("Metadata exceeds 65536 cells.");
    table->rows.resize(count);
    for (auto it = tableProps.begin(); it != tableProps.end(); ++it)
        if (!classProps.contains(it.key()))
            fail("Metadata property has no class definition.");

    for (auto it = classProps.begin(); it != classProps.end(); ++it) {
        cancelCheck();
        if (!it.value().isObject())
            fail("Invalid class property.");
        readProperty(data, it.key(), it.value().toObject(), tableProps, count, totals, table->rows, cancelCheck);
    }

    std::uint64_t bytes = 80 + 8 * static_cast<std::uint64_t>(table->rows.capacity());
    for (const QJsonObject& row : table->rows)
        bytes += 4 *
            (32 * static_cast<std::uint64_t>(row.size()) +
                static_cast<std::uint64_t>(
                    Vantrel::Core::Serialization::JsonText::write(QJsonDocument(row), QJsonDocument::Compact).size()));
    table->cpuBytes = bytes;
    return table;
}

} // namespace

std::uint64_t readMetadataInteger(const QJsonValue& value, std::uint64_t maximum)
{
    if (!value.isDouble())
        fail("Invalid metadata integer or budget exceeded.");
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0.0 || d > static_cast<double>(maximum) || std::floor(d) != d)
        fail("Invalid metadata integer or budget exceeded.");
    const auto n = static_cast<std::uint64_t>(d);
    if (n > maximum)
        fail("Invalid metadata integer or budget exceeded.");
    return n;
}

std::vector<std::shared_ptr<const GltfPropertyTable>> readStructuralMetadata(const GltfDocument& document,
                                                                             const std::function<void()>& cancelCheck)
{
    const cgltf_data& data = *document.data();
    QJsonObject extension;
    bool found = false;
    for (cgltf_size i = 0; i < data.data_extensions_count; ++i) {
        const cgltf_extension& e = data.data_extensions[i];
        if (!e.name || std::strcmp(e.name, "EXT_structural_metadata") != 0)
            continue;
        if (found)
            fail("Duplicate structural metadata.");
        found = true;
        const QJsonDocument json = Vantrel::Core::Serialization::JsonText::parse(QByteArray(e.data ? e.data : ""));
        if (!json.isObject())
            fail("Invalid structural metadata JSON.");
        extension = json.object();
    }
    if (!found)
        return {};
    if (extension.contains(QLatin1String("schemaUri")) || !extension.value(QLatin1String("schema")).isObject())
        fail("Metadata requires an embedded schema; external schemas are not supported yet.");
    if (extension.contains(QLatin1String("propertyTextures")) || extension.contains(QLatin1String("propertyAttributes")))
        fail("Metadata textures/attributes are not supported yet.");
    const QJsonValue classes = extension.value(QLatin1String("schema")).toObject().value(QLatin1String("classes"));
    if (!classes.isObject())
        fail("Metadata schema classes missing.");
    const QJsonValue tables = extension.value(QLatin1String("propertyTables"));
    if (!tables.isArray())
        fail("Metadata propertyTables missing.");
    const QJsonArray tableArray = tables.toArray();
    if (static_cast<std::uint64_t>(tableArray.size()) > maxTables)
        fail("Metadata exceeds 16 tables.");

    Totals totals;
    std::vector<std::shared_ptr<const GltfPropertyTable>> result;
    const QJsonObject classObject = classes.toObject();
    for (const QJsonValue& element : tableArray)
        result.push_back(readTable(data, element, classObject, totals, cancelCheck));
    return result;
}

} // namespace Vantrel3D
