#include "viewer3d/models/StructuralMetadata.h"

#include "viewer3d/models/GltfDocument.h"
#include "support/GltfTestWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using VantrelTest::GltfTestWriter;

namespace {

const std::function<void()> noCancel = [] {};

// A document whose structural metadata has one class "c" and one table.
struct MetadataDocument {
    GltfTestWriter writer;
    QJsonObject classProperties;
    QJsonObject tableProperties;
    QJsonValue count = 1;
    QJsonObject extra;

    int view(const QByteArray& bytes) { return writer.addView(bytes); }
    void property(const QString& key, const QJsonObject& definition, const QJsonObject& table)
    {
        classProperties.insert(key, definition);
        if (!table.isEmpty())
            tableProperties.insert(key, table);
    }
    QJsonObject extension() const
    {
        QJsonObject ext{
            {QStringLiteral("schema"),
             QJsonObject{{QStringLiteral("classes"),
                          QJsonObject{{QStringLiteral("c"), QJsonObject{{QStringLiteral("properties"), classProperties}}}}}}},
            {QStringLiteral("propertyTables"),
             QJsonArray{QJsonValue(QJsonObject{{QStringLiteral("class"), QStringLiteral("c")},
                                    {QStringLiteral("name"), QStringLiteral("t")},
                                    {QStringLiteral("count"), count},
                                    {QStringLiteral("properties"), tableProperties}})}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            ext.insert(it.key(), it.value());
        return ext;
    }
    std::vector<std::shared_ptr<const GltfPropertyTable>> read() const
    {
        GltfTestWriter w = writer;
        w.root.insert(QStringLiteral("extensions"),
                      QJsonObject{{QStringLiteral("EXT_structural_metadata"), extension()}});
        if (w.binary.isEmpty())
            w.binary = QByteArray(4, '\0');
        auto document = GltfDocument::parse(w.glb());
        if (document->data() && !document->binaryChunk().isEmpty())
            document->setBufferData(0, document->binaryChunk().toByteArray());
        return readStructuralMetadata(*document, noCancel);
    }
};

std::string outcome(const MetadataDocument& d)
{
    try {
        d.read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "ok";
}

QJsonObject scalar(const QString& componentType)
{
    return {{QStringLiteral("type"), QStringLiteral("SCALAR")}, {QStringLiteral("componentType"), componentType}};
}

QJsonObject values(int view)
{
    return {{QStringLiteral("values"), view}};
}

} // namespace

TEST(StructuralMetadata, NoExtensionGivesNoTables)
{
    GltfTestWriter w;
    auto document = GltfDocument::parse(w.glb());
    EXPECT_TRUE(readStructuralMetadata(*document, noCancel).empty());
}

TEST(StructuralMetadata, DuplicateExtension)
{
    const QByteArray json = R"({"asset":{"version":"2.0"},"extensions":{"EXT_structural_metadata":{},"EXT_structural_metadata":{}}})";
    auto document = GltfDocument::parse(json);
    EXPECT_THROW(
        {
            try {
                readStructuralMetadata(*document, noCancel);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Duplicate structural metadata.");
                throw;
            }
        },
        std::runtime_error);
}

TEST(StructuralMetadata, ScalarsVectorsBooleansAndStrings)
{
    MetadataDocument d;
    d.count = 9;
    d.property(QStringLiteral("i8"), scalar(QStringLiteral("INT8")),
               values(d.view(QByteArray("\xFF\x01\x02\x03\x04\x05\x06\x07\x80", 9))));
    d.property(QStringLiteral("u8"), scalar(QStringLiteral("UINT8")),
               values(d.view(QByteArray("\xFF\x01\x02\x03\x04\x05\x06\x07\x80", 9))));
    std::vector<float> v3;
    for (int i = 0; i < 27; ++i)
        v3.push_back(i * 0.5f);
    d.property(QStringLiteral("v3"),
               QJsonObject{{QStringLiteral("type"), QStringLiteral("VEC3")}, {QStringLiteral("componentType"), QStringLiteral("FLOAT32")}},
               values(d.view(GltfTestWriter::bytesOf(v3))));
    // Bits: rows 0, 2 and 8 true; row 8 is bit 0 of the second byte.
    d.property(QStringLiteral("flag"), QJsonObject{{QStringLiteral("type"), QStringLiteral("BOOLEAN")}},
               values(d.view(QByteArray("\x05\x01", 2))));
    const int text = d.view(QByteArray("abcdé"));
    const int offsets = d.view(GltfTestWriter::bytesOf(std::vector<std::uint32_t>{0, 3, 3, 3, 3, 3, 3, 3, 3, 6}));
    d.property(QStringLiteral("s"), QJsonObject{{QStringLiteral("type"), QStringLiteral("STRING")}},
               QJsonObject{{QStringLiteral("values"), text}, {QStringLiteral("stringOffsets"), offsets}});
    d.property(QStringLiteral("optional"), scalar(QStringLiteral("UINT16")), {});

    const auto tables = d.read();
    ASSERT_EQ(tables.size(), 1u);
    const GltfPropertyTable& t = *tables[0];
    EXPECT_EQ(t.className, QStringLiteral("c"));
    EXPECT_EQ(t.name, QStringLiteral("t"));
    ASSERT_EQ(t.rows.size(), 9u);
    EXPECT_EQ(t.rows[0].value(QStringLiteral("i8")).toDouble(), -1.0);
    EXPECT_EQ(t.rows[0].value(QStringLiteral("u8")).toDouble(), 255.0);
    EXPECT_EQ(t.rows[8].value(QStringLiteral("i8")).toDouble(), -128.0);
    EXPECT_EQ(t.rows[1].value(QStringLiteral("v3")).toArray(), (QJsonArray{1.5, 2.0, 2.5}));
    const bool expectedBits[9] = {true, false, true, false, false, false, false, false, true};
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(t.rows[r].value(QStringLiteral("flag")).toBool(), expectedBits[r]) << r;
    EXPECT_EQ(t.rows[0].value(QStringLiteral("s")).toString(), QStringLiteral("abc"));
    EXPECT_EQ(t.rows[1].value(QStringLiteral("s")).toString(), QString());
    EXPECT_TRUE(t.rows[1].contains(QStringLiteral("s")));
    EXPECT_EQ(t.rows[8].value(QStringLiteral("s")).toString(), QString::fromUtf8("dé"));
    EXPECT_FALSE(t.rows[0].contains(QStringLiteral("optional")));

    std::uint64_t bytes = 80 + 8 * t.rows.capacity();
    for (const QJsonObject& row : t.rows)
        bytes += 4 * (32 * row.size() + QJsonDocument(row).toJson(QJsonDocument::Compact).size());
    EXPECT_EQ(t.cpuBytes, bytes);
}

TEST(StructuralMetadata, CellBudgetBoundary)
{
    MetadataDocument d;
    d.count = 4096;
    const int view = d.view(QByteArray(4096, '\1'));
    for (int p = 0; p < 16; ++p)
        d.property(QStringLiteral("p%1").arg(p, 2, 10, QLatin1Char('0')), scalar(QStringLiteral("UINT8")), values(view));
    EXPECT_EQ(outcome(d), "ok");

    MetadataDocument two = d;
    QJsonObject ext = two.extension();
    QJsonArray tables = ext.value(QStringLiteral("propertyTables")).toArray();
    QJsonObject second = tables[0].toObject();
    second.insert(QStringLiteral("count"), 1);
    second.insert(QStringLiteral("properties"), QJsonObject{{QStringLiteral("p00"), values(view)}});
    tables.append(second);
    two.extra.insert(QStringLiteral("propertyTables"), tables);
    EXPECT_EQ(outcome(two), "Metadata exceeds 65536 cells.");
}

TEST(StructuralMetadata, ErrorTable)
{
    struct Case {
        const char* name;
        std::function<void(MetadataDocument&)> build;
        const char* expected;
    };
    auto oneScalar = [](MetadataDocument& d, const QString& componentType, const QByteArray& bytes) {
        d.property(QStringLiteral("a"), scalar(componentType), values(d.view(bytes)));
    };
    auto stringProperty = [](MetadataDocument& d, std::vector<std::uint32_t> offsets, const QByteArray& text) {
        const int t = d.view(text);
        const int o = d.view(GltfTestWriter::bytesOf(offsets));
        d.property(QStringLiteral("s"), QJsonObject{{QStringLiteral("type"), QStringLiteral("STRING")}},
                   QJsonObject{{QStringLiteral("values"), t}, {QStringLiteral("stringOffsets"), o}});
    };
    const std::vector<Case> cases = {
        {"count 2.5", [&](MetadataDocument& d) { d.count = 2.5; oneScalar(d, QStringLiteral("UINT8"), "abc"); },
         "Invalid metadata integer or budget exceeded."},
        {"count -1", [&](MetadataDocument& d) { d.count = -1; }, "Invalid metadata integer or budget exceeded."},
        {"count 4097", [&](MetadataDocument& d) { d.count = 4097; }, "Invalid metadata integer or budget exceeded."},
        {"count text", [&](MetadataDocument& d) { d.count = QStringLiteral("3"); }, "Invalid metadata integer or budget exceeded."},
        {"count 0", [&](MetadataDocument& d) { d.count = 0; }, "Metadata row/property budget exceeded."},
        {"65 properties", [&](MetadataDocument& d) {
             for (int i = 0; i < 65; ++i)
                 d.classProperties.insert(QStringLiteral("p%1").arg(i), scalar(QStringLiteral("UINT8")));
         }, "Metadata row/property budget exceeded."},
        {"misaligned INT32", [&](MetadataDocument& d) {
             d.writer.addView(QByteArray(2, '\0'));
             d.writer.binary.append(QByteArray(2, '\0'));
             // A view at byte offset 6 (not a multiple of 4).
             const int v = d.writer.append(QStringLiteral("bufferViews"),
                                           QJsonObject{{QStringLiteral("buffer"), 0}, {QStringLiteral("byteOffset"), 6},
                                                       {QStringLiteral("byteLength"), 4}});
             d.writer.binary.append(QByteArray(8, '\0'));
             d.property(QStringLiteral("a"), scalar(QStringLiteral("INT32")), values(v));
         }, "Truncated or misaligned metadata scalar values."},
        {"short FLOAT64", [&](MetadataDocument& d) { oneScalar(d, QStringLiteral("FLOAT64"), QByteArray(4, '\0')); },
         "Truncated or misaligned metadata scalar values."},
        {"NaN", [&](MetadataDocument& d) {
             oneScalar(d, QStringLiteral("FLOAT32"), QByteArray("\x00\x00\xC0\x7F", 4));
         }, "Non-finite metadata scalar."},
        {"INT64", [&](MetadataDocument& d) { oneScalar(d, QStringLiteral("INT64"), QByteArray(8, '\0')); },
         "Unsupported metadata scalar component type."},
        {"ENUM", [&](MetadataDocument& d) {
             d.property(QStringLiteral("e"), QJsonObject{{QStringLiteral("type"), QStringLiteral("ENUM")}}, values(d.view("a")));
         }, "Unsupported metadata property type."},
        {"required missing", [&](MetadataDocument& d) {
             QJsonObject p = scalar(QStringLiteral("UINT8"));
             p.insert(QStringLiteral("required"), true);
             d.property(QStringLiteral("a"), p, {});
         }, "Required metadata property missing."},
        {"undefined table property", [&](MetadataDocument& d) {
             d.tableProperties.insert(QStringLiteral("zz"), values(0));
         }, "Metadata property has no class definition."},
        {"class offset", [&](MetadataDocument& d) {
             QJsonObject p = scalar(QStringLiteral("UINT8"));
             p.insert(QStringLiteral("offset"), 1);
             d.property(QStringLiteral("a"), p, values(d.view("a")));
         }, "Metadata arrays/transforms/defaults are not supported yet."},
        {"table arrayOffsets", [&](MetadataDocument& d) {
             QJsonObject t = values(d.view("a"));
             t.insert(QStringLiteral("arrayOffsets"), 0);
             d.property(QStringLiteral("a"), scalar(QStringLiteral("UINT8")), t);
         }, "Metadata arrays/transforms are not supported yet."},
        {"view missing", [&](MetadataDocument& d) {
             d.property(QStringLiteral("a"), scalar(QStringLiteral("UINT8")), values(0));
         }, "Metadata buffer view missing."},
        {"view number too large", [&](MetadataDocument& d) {
             d.property(QStringLiteral("a"), scalar(QStringLiteral("UINT8")), values(d.view("a") + 1));
         }, "Invalid metadata integer or budget exceeded."},
        {"strided view", [&](MetadataDocument& d) {
             const int v = d.writer.addView(QByteArray(8, '\0'), 4);
             d.property(QStringLiteral("a"), scalar(QStringLiteral("UINT8")), values(v));
         }, "Invalid metadata buffer view."},
        {"boolean 9 rows 1 byte", [&](MetadataDocument& d) {
             d.count = 9;
             d.property(QStringLiteral("b"), QJsonObject{{QStringLiteral("type"), QStringLiteral("BOOLEAN")}}, values(d.view("a")));
         }, "Truncated metadata boolean values."},
        {"string offsets 0 5 3", [&](MetadataDocument& d) { d.count = 2; stringProperty(d, {0, 5, 3}, "abcde"); },
         "Metadata string offset outside values."},
        {"string past values", [&](MetadataDocument& d) { stringProperty(d, {0, 9}, "abc"); },
         "Metadata string offset outside values."},
        {"first offset 1", [&](MetadataDocument& d) { stringProperty(d, {1, 2}, "abc"); },
         "Metadata strings must start at offset zero."},
        {"short offsets", [&](MetadataDocument& d) { d.count = 2; stringProperty(d, {0, 1}, "abc"); },
         "Truncated or misaligned metadata string offsets."},
        {"byte 0xFF", [&](MetadataDocument& d) { stringProperty(d, {0, 2}, "a\xFF"); }, "Invalid UTF-8 metadata string."},
        {"UINT16 offsets", [&](MetadataDocument& d) {
             stringProperty(d, {0, 1}, "a");
             QJsonObject t = d.tableProperties.value(QStringLiteral("s")).toObject();
             t.insert(QStringLiteral("stringOffsetType"), QStringLiteral("UINT16"));
             d.tableProperties.insert(QStringLiteral("s"), t);
         }, "Only UINT32 metadata string offsets are supported."},
        {"long string", [&](MetadataDocument& d) { stringProperty(d, {0, 65537}, QByteArray(65537, 'x')); },
         "Metadata string budget exceeded."},
        {"string of 65536 bytes", [&](MetadataDocument& d) { stringProperty(d, {0, 65536}, QByteArray(65536, 'x')); },
         "ok"},
        {"vector components", [&](MetadataDocument& d) {
             d.count = 4096;
             const int v = d.view(QByteArray(4096 * 4, '\0'));
             for (int p = 0; p < 15; ++p)
                 d.property(QStringLiteral("p%1").arg(p, 2, 10, QLatin1Char('0')), scalar(QStringLiteral("UINT8")), values(v));
             d.property(QStringLiteral("q"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("VEC2")}, {QStringLiteral("componentType"), QStringLiteral("UINT8")}},
                        values(v));
         }, "Metadata component budget exceeded."},
        {"external schema", [&](MetadataDocument& d) { d.extra.insert(QStringLiteral("schemaUri"), QStringLiteral("s.json")); },
         "Metadata requires an embedded schema; external schemas are not supported yet."},
        {"property textures", [&](MetadataDocument& d) { d.extra.insert(QStringLiteral("propertyTextures"), QJsonArray{}); },
         "Metadata textures/attributes are not supported yet."},
        {"17 tables", [&](MetadataDocument& d) {
             QJsonArray tables;
             for (int i = 0; i < 17; ++i)
                 tables.append(QJsonObject{});
             d.extra.insert(QStringLiteral("propertyTables"), tables);
         }, "Metadata exceeds 16 tables."},
        {"table not an object", [&](MetadataDocument& d) { d.extra.insert(QStringLiteral("propertyTables"), QJsonArray{1}); },
         "Invalid property table."},
        {"unknown class", [&](MetadataDocument& d) {
             d.extra.insert(QStringLiteral("propertyTables"), QJsonArray{QJsonValue(QJsonObject{{QStringLiteral("class"), QStringLiteral("x")}})});
         }, "Unknown metadata class."},
    };
    for (const Case& c : cases) {
        MetadataDocument d;
        c.build(d);
        EXPECT_EQ(outcome(d), c.expected) << c.name;
    }
}

TEST(StructuralMetadata, CancellationEvery256Rows)
{
    MetadataDocument d;
    d.count = 600;
    d.property(QStringLiteral("a"), scalar(QStringLiteral("UINT8")), values(d.view(QByteArray(600, '\0'))));
    GltfTestWriter w = d.writer;
    w.root.insert(QStringLiteral("extensions"), QJsonObject{{QStringLiteral("EXT_structural_metadata"), d.extension()}});
    auto document = GltfDocument::parse(w.glb());
    document->setBufferData(0, document->binaryChunk().toByteArray());
    int calls = 0;
    readStructuralMetadata(*document, [&] { ++calls; });
    // One per table, one per property, rows 0, 256 and 512.
    EXPECT_EQ(calls, 5);
    int budget = 3;
    EXPECT_THROW(readStructuralMetadata(*document, [&] {
        if (--budget < 0)
            throw std::runtime_error("Model load cancelled.");
    }), std::runtime_error);
}
