#include "viewer3d/city/CityJsonCoordinates.h"

#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

namespace {

QString ogcUri(int code)
{
    return QStringLiteral("http://www.opengis.net/def/crs/EPSG/0/%1").arg(code);
}

CityJsonDocument documentWith(const QJsonValue& referenceSystem, std::vector<Vec3d> vertices,
    const std::optional<QJsonValue>& vertical = std::nullopt)
{
    QJsonObject metadata{{"referenceSystem", referenceSystem}};
    if (vertical)
        metadata.insert("cityGmlVerticalEpsg", *vertical);
    CityJsonDocument document;
    document.json = QJsonObject{{"type", "CityJSON"}, {"metadata", metadata}};
    document.vertices = std::move(vertices);
    return document;
}

HeightReference explicitHeight(HeightDatum datum)
{
    HeightReference height;
    height.datum = datum;
    height.unitAssumed = false;
    return height;
}

CityJsonCoordinateOptions optionsWith(int axisOrder, std::optional<HeightReference> height = std::nullopt,
    bool etrs89 = false)
{
    CityJsonCoordinateOptions options;
    options.axisOrder = axisOrder;
    options.sourceHeight = std::move(height);
    options.etrs89VisualApproximation = etrs89;
    options.maximumVertices = 100000;
    return options;
}

// (easting, northing) of a WGS84 position in a UTM zone, by PROJ.
std::array<double, 2> utmOf(int code, double longitude, double latitude)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", QStringLiteral("EPSG:%1").arg(code).toUtf8().constData(),
        nullptr);
    PJ* transform = proj_normalize_for_visualization(context, raw);
    const PJ_COORD out = proj_trans(transform, PJ_FWD, proj_coord(longitude, latitude, 0, 0));
    proj_destroy(transform);
    proj_destroy(raw);
    proj_context_destroy(context);
    return {out.xy.x, out.xy.y};
}

struct OriginRow {
    const char* name;
    Geodetic origin;
    int code;
    int axisOrder;
    bool etrs89;
    std::optional<HeightDatum> heightDatum;
};

} // namespace

TEST(CityJsonSceneCoordinates, EachCodeMapsTheOriginToZero)
{
    const Geodetic north{9.18, 48.78, 250.0};
    const Geodetic south{15.5, -20.25, 1200.0};
    const OriginRow rows[] = {
        {"4979 axis 1", north, 4979, 1, false, std::nullopt},
        {"4979 axis 2", north, 4979, 2, false, std::nullopt},
        {"4937", north, 4937, 1, true, std::nullopt},
        {"4326 ellipsoidal", north, 4326, 1, false, HeightDatum::Ellipsoidal},
        {"4326 axis 2", south, 4326, 2, false, HeightDatum::Ellipsoidal},
        {"4326 orthometric", north, 4326, 1, false, HeightDatum::Orthometric},
        {"4978", south, 4978, 0, false, std::nullopt},
        {"32632", north, 32632, 1, false, HeightDatum::Ellipsoidal},
        {"32632 axis 2", north, 32632, 2, false, HeightDatum::Ellipsoidal},
        {"32733", south, 32733, 1, false, HeightDatum::Orthometric},
    };
    for (const OriginRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<HeightReference> height;
        double z = row.origin.height;
        if (row.heightDatum) {
            height = explicitHeight(*row.heightDatum);
            if (*row.heightDatum == HeightDatum::Orthometric) {
                height->geoidModel = "test geoid";
                height->geoid = [](double longitude, double latitude) { return 40.0 + longitude - latitude; };
                z -= 40.0 + row.origin.longitude - row.origin.latitude;
            }
        }
        double first = row.origin.longitude;
        double second = row.origin.latitude;
        if (row.code > 32600) {
            const auto utm = utmOf(row.code, row.origin.longitude, row.origin.latitude);
            first = utm[0];
            second = utm[1];
        }
        Vec3d vertex = row.axisOrder == 2 ? Vec3d{second, first, z} : Vec3d{first, second, z};
        if (row.code == 4978)
            vertex = SceneReference::geodeticToEcef(row.origin);
        const CityJsonDocument document = documentWith(ogcUri(row.code), {vertex, vertex});
        SceneReference reference(row.origin);
        reference.renderScale = 3.0;
        const CityJsonSceneCoordinates result
            = cityJsonSceneCoordinates(document, reference, optionsWith(row.axisOrder, height, row.etrs89));
        EXPECT_EQ(result.epsg, row.code);
        EXPECT_EQ(result.reference.renderScale, 1.0) << "only the origin is carried over";
        ASSERT_EQ(result.positions.size(), 2u);
        for (const Vec3d& position : result.positions) {
            EXPECT_NEAR(position.x, 0.0, 1e-6);
            EXPECT_NEAR(position.y, 0.0, 1e-6);
            EXPECT_NEAR(position.z, 0.0, 1e-6);
        }
        EXPECT_EQ(result.note.isEmpty(), row.code != 4937) << result.note.toStdString();
    }
}

TEST(CityJsonSceneCoordinates, EtrsNoteAndHttpsScheme)
{
    const Geodetic origin{9.0, 50.0, 0.0};
    const CityJsonDocument document = documentWith(
        QStringLiteral("https://www.opengis.net/def/crs/EPSG/0/4937"), {Vec3d{9.0, 50.0, 0.0}});
    const auto result = cityJsonSceneCoordinates(document, SceneReference(origin), optionsWith(1, {}, true));
    EXPECT_EQ(result.note, "ETRS89 to WGS84 visualization approximation; no epoch correction or survey accuracy");
    EXPECT_EQ(cityJsonEpsg(documentWith(QStringLiteral("https://www.opengis.net/def/crs/EPSG/0/4979"), {})), 4979);
}

TEST(CityJsonSceneCoordinates, UtmMatchesProjPipeline)
{
    const Geodetic origin{9.2, 48.8, 280.0};
    const Vec3d source{513000.25, 5405000.75, 301.5};
    const CityJsonDocument document = documentWith(ogcUri(32632), {source});
    const auto result = cityJsonSceneCoordinates(
        document, SceneReference(origin), optionsWith(1, explicitHeight(HeightDatum::Ellipsoidal)));

    PJ_CONTEXT* context = proj_context_create();
    const std::string pipeline = "+proj=pipeline +step +inv +proj=utm +zone=32 +ellps=WGS84 "
                                 "+step +proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 +lon_0="
        + std::to_string(origin.longitude) + " +lat_0=" + std::to_string(origin.latitude)
        + " +h_0=" + std::to_string(origin.height);
    PJ* transform = proj_create(context, pipeline.c_str());
    ASSERT_NE(transform, nullptr);
    const PJ_COORD enu = proj_trans(transform, PJ_FWD, proj_coord(source.x, source.y, source.z, 0));
    proj_destroy(transform);
    proj_context_destroy(context);

    ASSERT_EQ(result.positions.size(), 1u);
    EXPECT_NEAR(result.positions[0].x, enu.xyz.x, 1e-3);
    EXPECT_NEAR(result.positions[0].y, enu.xyz.y, 1e-3);
    EXPECT_NEAR(result.positions[0].z, enu.xyz.z, 1e-3);
    EXPECT_GT(std::abs(enu.xyz.x), 1000.0) << "the point is not trivially at the origin";
}

namespace {

enum class Kind { Invalid, Runtime };

struct RefusalRow {
    const char* name;
    std::function<CityJsonDocument()> document;
    std::function<CityJsonCoordinateOptions()> options;
    Kind kind;
    const char* message;
};

CityJsonDocument geographic(int code, Vec3d vertex = {9.0, 50.0, 100.0})
{
    return documentWith(ogcUri(code), {vertex});
}

CityJsonDocument compound(const QJsonValue& vertical, int code = 25832)
{
    return documentWith(ogcUri(code), {Vec3d{500000.0, 5500000.0, 100.0}}, vertical);
}

} // namespace

TEST(CityJsonSceneCoordinates, RefusalsInOrder)
{
    const auto axis1 = [] { return optionsWith(1); };
    const auto ellipsoidal = [] { return optionsWith(1, explicitHeight(HeightDatum::Ellipsoidal)); };
    const auto withHeight = [](std::function<void(HeightReference&)> change) {
        return [change] {
            HeightReference height = explicitHeight(HeightDatum::Ellipsoidal);
            change(height);
            return optionsWith(1, height);
        };
    };
    const char* badUri = "Expected an OGC EPSG CRS URL with version 0";
    const char* unsupported = "Unsupported CityJSON CRS: a verified 3D datum transformation is required";
    const char* chooseAxis = "Choose the source horizontal axis order explicitly";
    const char* badVertical = "Invalid CityGML vertical EPSG metadata";
    const char* compound25832 = "CityGML compound CRS EPSG:25832 + EPSG:5783 requires a verified 3D datum "
                                "transformation. Horizontal-only and ellipsoidal-height overrides are not allowed";
    const RefusalRow rows[] = {
        {"no metadata", [] { CityJsonDocument d; d.json = QJsonObject{{"type", "CityJSON"}}; return d; }, axis1,
            Kind::Invalid, "CityJSON metadata.referenceSystem is missing"},
        {"numeric system", [] { return documentWith(4979, {}); }, axis1, Kind::Invalid,
            "CityJSON metadata.referenceSystem is missing"},
        {"version 0.1", [] { return documentWith("http://www.opengis.net/def/crs/EPSG/0.1/4979", {}); }, axis1,
            Kind::Invalid, badUri},
        {"urn", [] { return documentWith("urn:ogc:def:crs:EPSG::4979", {}); }, axis1, Kind::Invalid, badUri},
        {"leading zero", [] { return documentWith("http://www.opengis.net/def/crs/EPSG/0/04979", {}); }, axis1,
            Kind::Invalid, badUri},
        {"dot is literal", [] { return documentWith("http://wwwXopengis.net/def/crs/EPSG/0/4979", {}); }, axis1,
            Kind::Invalid, badUri},
        {"trailing line break", [] { return documentWith("http://www.opengis.net/def/crs/EPSG/0/4979\n", {}); },
            axis1, Kind::Invalid, badUri},
        {"prefix", [] { return documentWith(" http://www.opengis.net/def/crs/EPSG/0/4979", {}); }, axis1,
            Kind::Invalid, badUri},
        {"beyond int32", [] { return documentWith("http://www.opengis.net/def/crs/EPSG/0/2147483648", {}); },
            axis1, Kind::Invalid, badUri},
        {"web mercator", [] { return geographic(3857); }, axis1, Kind::Invalid, unsupported},
        {"25832 alone", [] { return geographic(25832); }, ellipsoidal, Kind::Invalid, unsupported},
        {"budget first", [] { return documentWith(ogcUri(3857), {Vec3d{}, Vec3d{}}); },
            [] { auto o = optionsWith(1); o.maximumVertices = 1; return o; }, Kind::Invalid, unsupported},
        {"vertex budget", [] { return documentWith(ogcUri(4979), {Vec3d{NAN, 0, 0}, Vec3d{}}); },
            [] { auto o = optionsWith(1); o.maximumVertices = 1; return o; }, Kind::Invalid,
            "CityJSON coordinate vertex budget exceeded"},
        {"4937 without approximation", [] { return geographic(4937); }, axis1, Kind::Invalid,
            "ETRS89 requires explicit visualization approximation; epoch/realization correction is unavailable"},
        {"4979 with approximation", [] { return geographic(4979); }, [] { return optionsWith(1, {}, true); },
            Kind::Invalid, "ETRS89 approximation is only valid for EPSG:4937"},
        {"4978 axis 1", [] { return geographic(4978); }, axis1, Kind::Invalid,
            "ECEF uses native X/Y/Z, not horizontal axis swapping"},
        {"4326 axis 0", [] { return geographic(4326); }, [] { return optionsWith(0); }, Kind::Invalid, chooseAxis},
        {"4979 axis 3", [] { return geographic(4979); }, [] { return optionsWith(3); }, Kind::Invalid, chooseAxis},
        {"4979 with height", [] { return geographic(4979); }, ellipsoidal, Kind::Invalid,
            "3D CRS already defines height; a separate height override is not allowed"},
        {"4326 without height", [] { return geographic(4326); }, axis1, Kind::Invalid,
            "2D CRS requires an explicit source height reference"},
        {"assumed datum", [] { return geographic(4326); }, withHeight([](HeightReference& h) { h.unitAssumed = true; }),
            Kind::Invalid, "Source height unit/datum must be explicit"},
        {"unknown datum", [] { return geographic(4326); },
            withHeight([](HeightReference& h) { h.datum = HeightDatum::Unknown; }), Kind::Invalid,
            "Source height unit/datum must be explicit"},
        {"height scale", [] { return geographic(4326); }, withHeight([](HeightReference& h) { h.scale = 2.0; }),
            Kind::Invalid, "CityJSON transform is already applied; additional height scale/offset is not allowed"},
        {"height offset", [] { return geographic(4326); }, withHeight([](HeightReference& h) { h.offset = 1.0; }),
            Kind::Invalid, "CityJSON transform is already applied; additional height scale/offset is not allowed"},
        {"orthometric without model name", [] { return geographic(32632, {500000, 5500000, 1}); },
            withHeight([](HeightReference& h) {
                h.datum = HeightDatum::Orthometric;
                h.geoidModel = "  ";
                h.geoid = [](double, double) { return 1.0; };
            }),
            Kind::Invalid, "Orthometric CityJSON requires an identified geoid transformation"},
        {"orthometric without function", [] { return geographic(4326); },
            withHeight([](HeightReference& h) {
                h.datum = HeightDatum::Orthometric;
                h.geoidModel = "EGM2008";
            }),
            Kind::Invalid, "Orthometric CityJSON requires an identified geoid transformation"},
        {"yard unit", [] { return geographic(4326); }, withHeight([](HeightReference& h) { h.unit = "yd"; }),
            Kind::Runtime, "Unsupported DEM height unit. Use m, ft or us-ft."},
        {"non-finite vertex", [] { return geographic(4979, {9.0, NAN, 1.0}); }, axis1, Kind::Invalid,
            "Non-finite CityJSON source coordinate"},
        {"latitude 91", [] { return geographic(4979, {9.0, 91.0, 1.0}); }, axis1, Kind::Runtime,
            "Invalid WGS84 longitude/latitude/height."},
        {"4326 axis 2 latitude from x", [] { return geographic(4326, {120.0, 9.0, 1.0}); },
            [] { return optionsWith(2, explicitHeight(HeightDatum::Ellipsoidal)); }, Kind::Runtime,
            "Invalid WGS84 longitude/latitude/height."},
        {"earth centre", [] { return geographic(4978, {0.0, 0.0, 0.0}); }, [] { return optionsWith(0); },
            Kind::Runtime, "ECEF coordinate too close to Earth's centre."},
        {"vertical 5783.5", [] { return compound(5783.5); }, [] { return optionsWith(1, {}, true); }, Kind::Invalid,
            badVertical},
        {"vertical -1", [] { return compound(-1); }, [] { return optionsWith(1, {}, true); }, Kind::Invalid,
            badVertical},
        {"vertical string", [] { return compound("5783"); }, [] { return optionsWith(1, {}, true); },
            Kind::Invalid, badVertical},
        {"vertical 2^31", [] { return compound(2147483648.0); }, [] { return optionsWith(1, {}, true); },
            Kind::Invalid, badVertical},
        {"vertical 0 is ignored", [] { return compound(0); }, [] { return optionsWith(1, {}, true); },
            Kind::Invalid, unsupported},
        {"compound without approximation", [] { return compound(5783); }, axis1, Kind::Invalid, compound25832},
        {"compound other horizontal", [] { return compound(5783, 4979); }, [] { return optionsWith(1, {}, true); },
            Kind::Invalid,
            "CityGML compound CRS EPSG:4979 + EPSG:5783 requires a verified 3D datum transformation. "
            "Horizontal-only and ellipsoidal-height overrides are not allowed"},
        {"compound other vertical", [] { return compound(5784); }, [] { return optionsWith(1, {}, true); },
            Kind::Invalid,
            "CityGML compound CRS EPSG:25832 + EPSG:5784 requires a verified 3D datum transformation. "
            "Horizontal-only and ellipsoidal-height overrides are not allowed"},
        {"compound with height", [] { return compound(5783); },
            [] { return optionsWith(1, explicitHeight(HeightDatum::Ellipsoidal), true); }, Kind::Invalid,
            "Compound CRS already defines DHHN92 height; an ellipsoidal override is not allowed"},
        {"compound axis 0", [] { return compound(5783); }, [] { return optionsWith(0, {}, true); }, Kind::Invalid,
            chooseAxis},
        {"compound budget before the worker", [] { return compound(5783); },
            [] { auto o = optionsWith(1, {}, true); o.maximumVertices = 0; return o; }, Kind::Invalid,
            "CityJSON coordinate vertex budget exceeded"},
    };
    const SceneReference reference(Geodetic{9.0, 50.0, 0.0});
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            cityJsonSceneCoordinates(row.document(), reference, row.options());
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(row.kind, Kind::Invalid);
            EXPECT_STREQ(error.what(), row.message);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(row.kind, Kind::Runtime);
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST(CityJsonSceneCoordinates, CancelPassesThroughAndIsPolledPerVertex)
{
    const CityJsonDocument document = documentWith(ogcUri(4979), std::vector<Vec3d>(5, Vec3d{9.0, 50.0, 0.0}));
    for (int stopAt : {1, 3, 7}) {
        int calls = 0;
        CityJsonCoordinateOptions options = optionsWith(1);
        options.cancel = [&] {
            if (++calls == stopAt)
                throw std::logic_error("stopped");
        };
        EXPECT_THROW(cityJsonSceneCoordinates(document, SceneReference(Geodetic{9.0, 50.0, 0.0}), options),
            std::logic_error);
        EXPECT_EQ(calls, stopAt);
    }
    int calls = 0;
    CityJsonCoordinateOptions options = optionsWith(1);
    options.cancel = [&] { ++calls; };
    cityJsonSceneCoordinates(document, SceneReference(Geodetic{9.0, 50.0, 0.0}), options);
    EXPECT_EQ(calls, 7) << "start, once per vertex, end";
}
