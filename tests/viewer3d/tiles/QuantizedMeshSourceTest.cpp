#include "viewer3d/tiles/QuantizedMeshSource.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <string>

using namespace Vantrel3D;
using TilesetTestFiles::failureOf;
using Tile = QuantizedMeshGeodeticTile;

namespace {

using Vantrel3DTest::notCancelled;
const QUrl kUrl(QStringLiteral("https://terrain.example.com/layers/top/layer.json"));

QJsonObject object(std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    QJsonObject result;
    for (const auto& [key, value] : members)
        result.insert(QLatin1String(key), value);
    return result;
}

QJsonObject range(int startX, int startY, int endX, int endY)
{
    return object({{"startX", startX}, {"startY", startY}, {"endX", endX}, {"endY", endY}});
}

QJsonObject baseManifest()
{
    return object({{"tiles", QJsonArray{QStringLiteral("{z}/{x}/{y}.terrain?v={version}")}}, {"maxzoom", 5}});
}

QByteArray bytesOf(const QJsonObject& manifest)
{
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

QuantizedMeshSource parsed(const QJsonObject& manifest, const QUrl& url = kUrl)
{
    return QuantizedMeshSource::parse(bytesOf(manifest), url, url);
}

std::string parseError(const QByteArray& bytes, const QUrl& url = kUrl)
{
    try {
        (void)QuantizedMeshSource::parse(bytes, url, url);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

using TilesetTestFiles::with;
using TilesetTestFiles::without;

QJsonObject dynamicManifest(int interval, int maxzoom)
{
    QJsonObject manifest = with(baseManifest(), "metadataAvailability", interval);
    manifest.insert(QStringLiteral("extensions"), QJsonArray{QStringLiteral("octvertexnormals"), QStringLiteral("metadata")});
    manifest.insert(QStringLiteral("maxzoom"), maxzoom);
    return manifest;
}

QJsonObject metadataOf(const QJsonArray& levels)
{
    return object({{"available", levels}});
}

} // namespace

TEST(QuantizedMeshSourceParse, DefaultsAndFields)
{
    const QUrl finalUrl(QStringLiteral("https://cdn.example.com/v2/top/layer.json"));
    const QuantizedMeshSource source = QuantizedMeshSource::parse(bytesOf(baseManifest()), kUrl, finalUrl);
    EXPECT_EQ(source.url, kUrl);
    EXPECT_EQ(source.finalUrl, finalUrl);
    EXPECT_EQ(source.version, QStringLiteral("1.0.0"));
    EXPECT_EQ(source.attribution, QString());
    EXPECT_EQ(source.minzoom, 0);
    EXPECT_EQ(source.maxzoom, 5);
    EXPECT_EQ(source.metadataAvailability, 0);
    EXPECT_FALSE(source.staticAvailability);
    EXPECT_TRUE(source.parentUrl.isEmpty());
    EXPECT_FALSE(source.parent);
    ASSERT_TRUE(source.dynamic);
    EXPECT_EQ(source.tileTemplate, QStringLiteral("{z}/{x}/{y}.terrain?v={version}"));
    // Neither static nor dynamic availability: every tile in range is unknown.
    EXPECT_FALSE(source.ownAvailability(Tile{3, 1, 1}).has_value());
    EXPECT_EQ(source.ownAvailability(Tile{6, 0, 0}), std::optional<bool>(false));
    EXPECT_EQ(source.maximumLevel(), 5);

    QuantizedMeshSource versioned = parsed(with(baseManifest(), "version", QStringLiteral("1.2 beta")));
    versioned.finalUrl = finalUrl;
    EXPECT_EQ(versioned.tileUrl(Tile{3, 5, 2}).toString(QUrl::FullyEncoded).toStdString(),
              "https://cdn.example.com/v2/top/3/5/2.terrain?v=1.2%20beta");

    // Copies share the learned availability.
    const QuantizedMeshSource copy = source;
    EXPECT_EQ(copy.dynamic, source.dynamic);
    EXPECT_NE(QuantizedMeshSource().dynamic, source.dynamic);
}

TEST(QuantizedMeshSourceParse, RefusalTable)
{
    const QJsonObject base = baseManifest();
    const QJsonArray level0{QJsonValue(range(0, 0, 1, 0))};
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"not json", "{", "Invalid terrain manifest JSON"},
        {"array", "[]", "Invalid terrain manifest JSON"},
        {"over 2 MiB", QByteArray(2 * 1024 * 1024 + 1, ' '), "Terrain manifest exceeds 2 MiB"},
        {"format", bytesOf(with(base, "format", QStringLiteral("quantized-mesh-2.0"))), "Unsupported terrain format"},
        {"format number", bytesOf(with(base, "format", 1)), "Invalid terrain manifest text"},
        {"projection 3857", bytesOf(with(base, "projection", QStringLiteral("EPSG:3857"))),
         "Terrain requires EPSG:4326 / TMS"},
        {"scheme xyz", bytesOf(with(base, "scheme", QStringLiteral("xyz"))), "Terrain requires EPSG:4326 / TMS"},
        {"scheme TMS", bytesOf(with(base, "scheme", QStringLiteral("TMS"))), "Terrain requires EPSG:4326 / TMS"},
        {"empty version", bytesOf(with(base, "version", QString())), "Empty terrain version"},
        {"long attribution", bytesOf(with(base, "attribution", QString(8193, QLatin1Char('a')))),
         "Invalid terrain manifest text"},
        {"maxzoom missing", bytesOf(without(base, "maxzoom")), "Invalid terrain manifest integer"},
        {"maxzoom 25", bytesOf(with(base, "maxzoom", 25)), "Invalid terrain manifest integer"},
        {"maxzoom 12.5", bytesOf(with(base, "maxzoom", 12.5)), "Invalid terrain manifest integer"},
        {"maxzoom string", bytesOf(with(base, "maxzoom", QStringLiteral("12"))), "Invalid terrain manifest integer"},
        {"minzoom -1", bytesOf(with(base, "minzoom", -1)), "Invalid terrain manifest integer"},
        {"inverted zoom", bytesOf(with(base, "minzoom", 6)), "Inverted terrain zoom range"},
        {"interval with minzoom 1",
         bytesOf(with(with(dynamicManifest(10, 20), "minzoom", 1), "maxzoom", 20)),
         "Invalid terrain metadata interval/root level"},
        {"interval 0", bytesOf(dynamicManifest(0, 20)), "Invalid terrain metadata interval/root level"},
        {"interval 25", bytesOf(dynamicManifest(25, 20)), "Invalid terrain manifest integer"},
        {"interval without extension", bytesOf(without(dynamicManifest(10, 20), "extensions")),
         "Terrain dynamic availability requires metadata extension"},
        {"interval with other extensions",
         bytesOf(with(dynamicManifest(10, 20), "extensions", QJsonArray{QStringLiteral("watermask")})),
         "Terrain dynamic availability requires metadata extension"},
        {"interval and available", bytesOf(with(dynamicManifest(10, 20), "available", QJsonArray{QJsonValue(level0)})),
         "Ambiguous static and dynamic terrain availability"},
        {"empty parent", bytesOf(with(with(base, "available", QJsonArray{}), "parentUrl", QString())),
         "Empty terrain parent URL"},
        {"parent without availability", bytesOf(with(base, "parentUrl", QStringLiteral("../base"))),
         "Terrain parent requires explicit availability"},
        {"parent ftp", bytesOf(with(with(base, "available", QJsonArray{}), "parentUrl", QStringLiteral("ftp://x/base"))),
         "Expected HTTP(S) URL without user info or fragment"},
        {"tiles missing", bytesOf(without(base, "tiles")), "Missing terrain tile templates"},
        {"tiles string", bytesOf(with(base, "tiles", QStringLiteral("{z}/{x}/{y}.terrain"))),
         "Missing terrain tile templates"},
        {"two templates", bytesOf(with(base, "tiles", QJsonArray{QStringLiteral("a/{z}"), QStringLiteral("b/{z}")})),
         "Terrain requires one tile template"},
        {"template number", bytesOf(with(base, "tiles", QJsonArray{5})), "Terrain requires one tile template"},
        {"empty template", bytesOf(with(base, "tiles", QJsonArray{QString()})), "Invalid terrain tile template"},
        {"long template", bytesOf(with(base, "tiles", QJsonArray{QString(8193, QLatin1Char('a'))})),
         "Invalid terrain tile template"},
        {"template {v}", bytesOf(with(base, "tiles", QJsonArray{QStringLiteral("{z}/{x}/{y}.terrain?v={v}")})),
         "Unknown terrain template variable"},
        {"template ftp", bytesOf(with(base, "tiles", QJsonArray{QStringLiteral("ftp://h/{z}/{x}/{y}.terrain")})),
         "Expected HTTP(S) URL without user info or fragment"},
        {"available object", bytesOf(with(base, "available", QJsonObject())), "Invalid static terrain availability"},
        {"available maxzoom+2",
         bytesOf(with(base, "available", QJsonArray{QJsonArray{}, QJsonArray{}, QJsonArray{}, QJsonArray{}, QJsonArray{},
                                                   QJsonArray{}, QJsonArray{}})),
         "Availability exceeds terrain maxzoom"},
        {"level not array", bytesOf(with(base, "available", QJsonArray{QJsonValue(QJsonObject())})),
         "Invalid terrain availability level"},
        {"range not object", bytesOf(with(base, "available", QJsonArray{QJsonValue(QJsonArray{1})})),
         "Terrain availability range limit"},
        {"level 0 endY 1", bytesOf(with(base, "available", QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 1, 1))})})),
         "Invalid terrain manifest integer"},
        {"level 0 endX 2", bytesOf(with(base, "available", QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 2, 0))})})),
         "Invalid terrain manifest integer"},
        {"range key missing", bytesOf(with(base, "available", QJsonArray{QJsonValue(QJsonArray{QJsonValue(object({{"startX", 0}}))})})),
         "Invalid terrain manifest integer"},
        {"inverted range", bytesOf(with(base, "available", QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(1, 0, 0, 0))})})),
         "Inverted terrain availability range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.bytes), c.message) << c.name;

    EXPECT_EQ(parseError(bytesOf(base), QUrl(QStringLiteral("file:///tmp/layer.json"))),
              "Expected HTTP(S) URL without user info or fragment");

    QJsonArray many;
    for (int i = 0; i < 10001; ++i)
        many.append(range(0, 0, 1, 0));
    EXPECT_EQ(parseError(bytesOf(with(base, "available", QJsonArray{QJsonValue(many)}))), "Terrain availability range limit");
    many.removeLast();
    EXPECT_EQ(parseError(bytesOf(with(base, "available", QJsonArray{QJsonValue(many)}))), "");
}

TEST(QuantizedMeshSourceParse, StaticAvailabilityAndParentUrl)
{
    QJsonObject manifest = with(baseManifest(), "available",
                                QJsonArray{QJsonArray{QJsonValue(range(0, 0, 1, 0))}, QJsonArray{QJsonValue(range(0, 0, 1, 1))},
                                           QJsonArray{}, QJsonArray{}, QJsonArray{}, QJsonArray{QJsonValue(range(5, 5, 6, 6))}});
    manifest.insert(QStringLiteral("parentUrl"), QStringLiteral("../base"));
    manifest.insert(QStringLiteral("minzoom"), 1);
    const QuantizedMeshSource source = parsed(manifest);
    EXPECT_TRUE(source.staticAvailability);
    EXPECT_EQ(source.parentUrl.toString(), QStringLiteral("https://terrain.example.com/layers/base/layer.json"));
    EXPECT_EQ(source.ownAvailability(Tile{0, 0, 0}), std::optional<bool>(false)); // below minzoom
    EXPECT_EQ(source.ownAvailability(Tile{1, 1, 1}), std::optional<bool>(true));
    EXPECT_EQ(source.ownAvailability(Tile{1, 2, 0}), std::optional<bool>(false));
    EXPECT_EQ(source.ownAvailability(Tile{2, 0, 0}), std::optional<bool>(false));
    EXPECT_EQ(source.ownAvailability(Tile{5, 6, 5}), std::optional<bool>(true));
    EXPECT_EQ(source.ownAvailability(Tile{6, 0, 0}), std::optional<bool>(false));
    EXPECT_EQ(failureOf([&] { (void)source.ownAvailability(Tile{1, 4, 0}); }), "Quantized-mesh TMS tile out of range");
    EXPECT_EQ(failureOf([&] { (void)source.tileUrl(Tile{2, 0, 0}); }), "Terrain tile is unavailable");
    EXPECT_EQ(source.tileUrl(Tile{1, 1, 1}).toString(),
              QStringLiteral("https://terrain.example.com/layers/top/1/1/1.terrain?v=1.0.0"));

    // An empty list makes every tile of the layer known absent.
    const QuantizedMeshSource empty = parsed(with(baseManifest(), "available", QJsonArray{}));
    EXPECT_TRUE(empty.staticAvailability);
    EXPECT_EQ(empty.ownAvailability(Tile{0, 0, 0}), std::optional<bool>(false));

    // A parent with a query keeps it; a trailing slash gets no second one.
    QJsonObject queried = with(baseManifest(), "available", QJsonArray{});
    queried.insert(QStringLiteral("parentUrl"), QStringLiteral("https://other.example.com/base/?key=1"));
    EXPECT_EQ(parsed(queried).parentUrl.toString(), QStringLiteral("https://other.example.com/base/layer.json?key=1"));
}

TEST(QuantizedMeshSourceAvailability, ChainRules)
{
    auto top = parsed(with(baseManifest(), "available", QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 0, 0))})}));
    auto unknownParent = std::make_shared<QuantizedMeshSource>(parsed(with(baseManifest(), "maxzoom", 16)));
    top.maxzoom = 12;
    top.parent = unknownParent;
    EXPECT_EQ(top.maximumLevel(), 16);
    EXPECT_EQ(top.availability(Tile{0, 0, 0}), std::optional<bool>(true));
    // Own false and parent unknown give unknown.
    EXPECT_FALSE(top.availability(Tile{0, 1, 0}).has_value());
    // Both known absent.
    auto absentParent = std::make_shared<QuantizedMeshSource>(parsed(with(baseManifest(), "available", QJsonArray{})));
    top.parent = absentParent;
    EXPECT_EQ(top.availability(Tile{0, 1, 0}), std::optional<bool>(false));
    auto fullParent = std::make_shared<QuantizedMeshSource>(
        parsed(with(baseManifest(), "available", QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 1, 0))})})));
    top.parent = fullParent;
    EXPECT_EQ(top.availability(Tile{0, 1, 0}), std::optional<bool>(true));
    // Levels above maxzoom are known absent without any network access.
    EXPECT_EQ(top.ownAvailability(Tile{13, 0, 0}), std::optional<bool>(false));
}

TEST(QuantizedMeshSourceAvailability, IntervalTenOwnership)
{
    const QuantizedMeshSource source = parsed(dynamicManifest(10, 24));
    for (int z = 1; z <= 10; ++z) {
        const Tile owner = source.availabilityAncestor(Tile{z, (1 << (z + 1)) - 1, (1 << z) - 1});
        EXPECT_EQ(owner.z, 0) << z;
        EXPECT_EQ(owner.x, 1) << z;
        EXPECT_EQ(owner.y, 0) << z;
    }
    for (int z = 11; z <= 20; ++z) {
        const Tile owner = source.availabilityAncestor(Tile{z, 5 << (z - 10), 3 << (z - 10)});
        EXPECT_EQ(owner.z, 10) << z;
        EXPECT_EQ(owner.x, 5) << z;
        EXPECT_EQ(owner.y, 3) << z;
    }
    EXPECT_EQ(source.availabilityAncestor(Tile{21, 8, 8}).z, 20);

    // Level 0 is available without metadata; below it, unknown until the owner's metadata arrives.
    EXPECT_EQ(source.ownAvailability(Tile{0, 1, 0}), std::optional<bool>(true));
    EXPECT_FALSE(source.ownAvailability(Tile{4, 3, 2}).has_value());
    QJsonArray levels;
    levels.append(QJsonArray{QJsonValue(range(0, 0, 1, 1))});  // level 1: the four children of (0, 0, 0)
    levels.append(QJsonArray{});                   // level 2: nothing
    levels.append(QJsonArray{QJsonValue(range(0, 0, 3, 3))});  // level 3
    source.applyMetadata(Tile{0, 0, 0}, metadataOf(levels), notCancelled);
    EXPECT_EQ(source.ownAvailability(Tile{1, 1, 1}), std::optional<bool>(true));
    EXPECT_EQ(source.ownAvailability(Tile{2, 0, 0}), std::optional<bool>(false));
    EXPECT_EQ(source.ownAvailability(Tile{3, 3, 3}), std::optional<bool>(true));
    EXPECT_EQ(source.ownAvailability(Tile{3, 4, 3}), std::optional<bool>(false));
    EXPECT_EQ(source.ownAvailability(Tile{5, 0, 0}), std::optional<bool>(false)); // level not listed
    EXPECT_FALSE(source.ownAvailability(Tile{1, 2, 0}).has_value()); // owner (0, 1, 0) not loaded
    // Below level 10 the owners are level-10 tiles whose own availability is known false here.
    EXPECT_EQ(source.ownAvailability(Tile{12, 0, 0}), std::optional<bool>(false));

    // A second record for the same owner changes nothing.
    source.applyMetadata(Tile{0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 0, 0))})}), notCancelled);
    EXPECT_EQ(source.ownAvailability(Tile{1, 1, 1}), std::optional<bool>(true));
    EXPECT_EQ(source.dynamic->owners.size(), 1u);
    EXPECT_EQ(source.dynamic->rangeCount, 2u);

    // Ignored: tiles that are not owners and tiles at or above maxzoom.
    source.applyMetadata(Tile{3, 0, 0}, QJsonObject(), notCancelled);
    source.applyMetadata(Tile{24, 0, 0}, QJsonObject(), notCancelled);
    EXPECT_EQ(source.dynamic->owners.size(), 1u);
}

TEST(QuantizedMeshSourceAvailability, MetadataRefusals)
{
    const QuantizedMeshSource source = parsed(dynamicManifest(10, 24));
    const QuantizedMeshSource shallow = parsed(dynamicManifest(10, 5));
    QJsonArray eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(QJsonArray{});
    QJsonArray six;
    for (int i = 0; i < 6; ++i)
        six.append(QJsonArray{});
    QJsonArray five = six;
    five.removeLast();
    QJsonArray tooMany;
    for (int i = 0; i < 10001; ++i)
        tooMany.append(range(0, 0, 0, 0));
    const struct {
        const QuantizedMeshSource* source;
        Tile tile;
        QJsonObject metadata;
        const char* message;
    } cases[] = {
        {&source, {0, 0, 0}, QJsonObject(), "Terrain availability metadata is missing"},
        {&source, {0, 0, 0}, object({{"available", QJsonObject()}}), "Terrain availability metadata is missing"},
        {&source, {0, 0, 0}, metadataOf(eleven), "Terrain metadata exceeds availability interval"},
        {&shallow, {0, 0, 0}, metadataOf(six), "Terrain metadata exceeds availability interval"},
        {&shallow, {0, 0, 0}, metadataOf(five), ""},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{5}), "Invalid terrain availability level"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{5})}), "Terrain metadata range limit"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(tooMany)}), "Terrain metadata range limit"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 4, 0))})}), "Invalid dynamic terrain range"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(-1, 0, 0, 0))})}), "Invalid dynamic terrain range"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(object({{"startX", 0.5}}))})}),
         "Invalid dynamic terrain range"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(1, 0, 0, 0))})}), "Inverted dynamic terrain range"},
        {&source, {0, 0, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(0, 0, 2, 1))})}),
         "Terrain metadata range outside owner subtree"},
        {&source, {10, 3, 1}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(6, 2, 7, 3))})}), ""},
        {&source, {10, 3, 1}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(6, 2, 7, 4))})}),
         "Terrain metadata range outside owner subtree"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { c.source->applyMetadata(c.tile, c.metadata, notCancelled); }), c.message) << c.message;
    const std::atomic<bool> stop{true};
    EXPECT_EQ(failureOf([&] { source.applyMetadata(Tile{0, 1, 0}, metadataOf(QJsonArray{}), stop); }),
              "Quantized-mesh decode cancelled");
}

TEST(QuantizedMeshSourceAvailability, OwnerAndRangeBudgets)
{
    const QuantizedMeshSource source = parsed(dynamicManifest(1, 24));
    for (int x = 0; x < 4096; ++x)
        source.applyMetadata(Tile{12, x, 0}, metadataOf(QJsonArray{}), notCancelled);
    EXPECT_EQ(source.dynamic->owners.size(), 4096u);
    // A held owner is still a silent no-op; the 4097th distinct one is refused.
    source.applyMetadata(Tile{12, 0, 0}, metadataOf(QJsonArray{}), notCancelled);
    EXPECT_EQ(failureOf([&] { source.applyMetadata(Tile{12, 4096, 0}, metadataOf(QJsonArray{}), notCancelled); }),
              "Terrain availability cache budget exceeded");

    // Ten owners of 10,000 ranges reach the 100,000 limit exactly; one range more is refused.
    const QuantizedMeshSource counted = parsed(dynamicManifest(1, 24));
    for (int x = 0; x < 10; ++x) {
        QJsonArray own;
        for (int i = 0; i < 10000; ++i)
            own.append(range(2 * x, 0, 2 * x + 1, 1));
        counted.applyMetadata(Tile{3, x, 0}, metadataOf(QJsonArray{QJsonValue(own)}), notCancelled);
    }
    EXPECT_EQ(counted.dynamic->rangeCount, 100000u);
    EXPECT_EQ(failureOf([&] {
                  counted.applyMetadata(Tile{3, 10, 0}, metadataOf(QJsonArray{QJsonValue(QJsonArray{QJsonValue(range(20, 0, 20, 0))})}), notCancelled);
              }),
              "Terrain availability cache budget exceeded");
    counted.applyMetadata(Tile{3, 11, 0}, metadataOf(QJsonArray{}), notCancelled);
    EXPECT_EQ(counted.dynamic->owners.size(), 11u);
}
