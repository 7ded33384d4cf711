#include "globe/vector/VectorImportSettings.h"

#include "globe/vector/GeographicQueryCell.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace Vantrel3D::GlobeRuntime {
namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const char* const density = "Density requires regional overview coverage.";
const char* const overviewCoverage = "Invalid WGS84 overview coverage.";
const char* const exactCell = "Exact cell loading requires paged WGS84 bounds matching a canonical source cell.";
const char* const page = "Invalid viewport page request.";
const char* const tolerance = "Invalid drawing LOD tolerance.";

TEST(VectorImportSettingsTest, ChecksRunInOrderWithTheirMessages)
{
    const struct {
        const char* settings;
        const char* message; // empty: accepted
    } cases[] = {
        {"{}", ""},
        {R"({"densityOverview": 1})", density},
        {R"({"densityOverview": true, "overview": true})", density},
        {R"({"densityOverview": false})", ""},
        {R"({"densityOverview": true, "overview": true, "autoViewport": true, "overviewBounds": [0, 0, 1, 1]})", ""},
        {R"({"overviewBounds": [0, 0, 1], "overview": true, "autoViewport": true})", overviewCoverage},
        {R"({"overviewBounds": [0, 0, 1, "1"], "overview": true, "autoViewport": true})", overviewCoverage},
        {R"({"overviewBounds": [0, 0, 1, 1], "overview": true})", overviewCoverage},
        {R"({"overviewBounds": [0, 10, 1, 5], "overview": true, "autoViewport": true})", overviewCoverage},
        {R"({"overviewBounds": [170, 0, 190, 1], "overview": true, "autoViewport": true})", ""},
        // Density is checked first, so a density request with broken coverage names density.
        {R"({"densityOverview": "yes", "overviewBounds": [1]})", density},
        {R"({"sourceCell": "wgs84-grid-v1/100/18000/9000", "autoViewport": true, "boundsWgs84": true,
             "pageSize": 10, "pageOffset": 0, "bounds": [0, 0, 0.02, 0.01]})", exactCell},
        {R"({"sourceCell": "wgs84-grid-v1/100/18000/9000", "autoViewport": true, "boundsWgs84": true,
             "bounds": [0, 0, 0.01, 0.01]})", exactCell},
        {R"({"sourceCell": "cell/1/2", "autoViewport": true, "boundsWgs84": true, "pageSize": 10,
             "pageOffset": 0, "bounds": [0, 0, 0.01, 0.01]})", exactCell},
        {R"({"attributeFields": "name"})", "Invalid attribute field request."},
        {R"({"attributeFields": ["name", ""]})", "Invalid attribute field name."},
        {R"({"attributeFields": ["name", 3]})", "Invalid attribute field name."},
        {R"({"attributeFields": []})", ""},
        {R"({"pageSize": 10})", page},
        {R"({"pageSize": 10, "pageOffset": 0, "autoViewport": true, "bounds": [0, 0, 1, 1]})", ""},
        {R"({"pageSize": 0, "pageOffset": 0, "autoViewport": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 1025, "pageOffset": 0, "autoViewport": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 1.5, "pageOffset": 0, "autoViewport": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 10, "pageOffset": -1, "autoViewport": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 10, "pageOffset": 2147483647, "autoViewport": true, "bounds": [0, 0, 1, 1]})", ""},
        {R"({"pageSize": 10, "pageOffset": 2147483648, "autoViewport": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 10, "pageOffset": 1e300, "autoViewport": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 10, "pageOffset": 0, "autoViewport": true, "overview": true, "bounds": [0, 0, 1, 1]})", page},
        {R"({"pageSize": 10, "pageOffset": 0, "autoViewport": true, "overview": true,
             "overviewBounds": [0, 0, 1, 1]})", ""},
        {R"({"pageSize": 10, "pageOffset": 0, "bounds": [0, 0, 1, 1]})", page},
        {R"({"boundsWgs84": 1})", "WGS84 query bounds require automatic viewport loading."},
        {R"({"boundsWgs84": true})", "WGS84 query bounds require automatic viewport loading."},
        {R"({"boundsWgs84": false})", ""},
        {R"({"overview": "true"})", "Invalid overview option."},
        {R"({"autoViewport": 1})", "Invalid viewport option."},
        {R"({"autoViewport": true, "sourceOnly": true})", "Choose source-only or automatic viewport loading, not both."},
        {R"({"sourceOnly": 1})", "Invalid source-only option."},
        {R"({"renderToleranceMetres": 4})", ""},
        {R"({"renderToleranceMetres": 5})", tolerance},
        {R"({"renderToleranceMetres": 5, "overview": true})", ""},
        {R"({"renderToleranceMetres": 4097, "overview": true})", tolerance},
        {R"({"renderToleranceMetres": -1})", tolerance},
        {R"({"renderToleranceMetres": "1"})", tolerance},
        {R"({"index": "quadtree"})", ""},
        {R"({"index": "hilbert"})", ""},
        {R"({"index": "RTree"})", "Select R-tree, Hilbert R-tree or Quadtree."},
        {R"({"bounds": [0, 0, 1]})", "Provide four source-CRS bounds."},
        {R"({"bounds": {"west": 0}})", "Provide four source-CRS bounds."},
        {R"({"bounds": [0, 0, 1, null]})", "Bounds must be finite numbers."},
        {R"({"bounds": [1, 0, 1, 1]})", "Minimum bounds must be smaller than maximum bounds."},
        {R"({"bounds": [0, 0, 1, 1]})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const QJsonObject settings = json(c.settings);
        ASSERT_FALSE(settings.isEmpty() && QByteArray(c.settings) != "{}") << "fixture JSON does not parse";
        QString error = QStringLiteral("untouched");
        const bool accepted = validateVectorImportSettings(settings, &error);
        EXPECT_EQ(accepted, QByteArray(c.message).isEmpty());
        if (!accepted) {
            EXPECT_EQ(error, QString::fromUtf8(c.message));
        }
    }
}

TEST(VectorImportSettingsTest, SourceCellBoundsMustBeTheCellsOwn)
{
    const GeographicQueryCell cell{18000, 9000, 0, 0};
    QJsonObject settings = json(R"({"sourceCell": "wgs84-grid-v1/100/18000/9000", "autoViewport": true,
        "boundsWgs84": true, "pageSize": 10, "pageOffset": 0})");
    settings.insert(QStringLiteral("bounds"), cellBoundsJson(cell));
    QString error;
    EXPECT_TRUE(validateVectorImportSettings(settings, &error)) << error.toStdString();
    settings.insert(QStringLiteral("overview"), true);
    EXPECT_FALSE(validateVectorImportSettings(settings, &error));
    EXPECT_EQ(error, QString::fromUtf8(exactCell));
}

TEST(VectorImportSettingsTest, NonFiniteNumbersAreRefused)
{
    QJsonObject settings{{QStringLiteral("renderToleranceMetres"), std::numeric_limits<double>::infinity()}};
    EXPECT_FALSE(validateVectorImportSettings(settings, nullptr));
    settings = QJsonObject{{QStringLiteral("bounds"), QJsonArray{0, 0, std::numeric_limits<double>::quiet_NaN(), 1}}};
    QString error;
    EXPECT_FALSE(validateVectorImportSettings(settings, &error));
    // QJsonValue keeps NaN as null.
    EXPECT_EQ(error, QStringLiteral("Bounds must be finite numbers."));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
