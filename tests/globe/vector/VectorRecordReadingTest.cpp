#include "globe/vector/VectorRecordReading.h"

#include "SourceRecordHarness.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorImportProfile.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureRequest.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {
namespace {

using Vantrel::Formats::Tests::createDataset;
using Vantrel::Formats::Tests::FixtureFeature;
using Vantrel::Formats::Tests::FixtureField;
using Vantrel::Formats::Tests::FixtureLayer;
using Vantrel::Testing::exceptionMessage;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;

constexpr int lineCount = 40;

class VectorRecordReadingTest : public SharedBudgetsRestored {
protected:
    void SetUp() override
    {
        SharedBudgetsRestored::SetUp();
        FixtureLayer lines{QStringLiteral("lines"), wkbLineString, 4326,
            {{QStringLiteral("name"), OFTString}, {QStringLiteral("rank"), OFTInteger}}, {}, {}};
        for (int i = 0; i < lineCount; ++i) {
            lines.features.append(
                FixtureFeature{QStringLiteral("LINESTRING(%1 1, %1 2, %2 3)").arg(i * 0.1).arg(i * 0.1 + 0.05),
                    {QStringLiteral("line %1").arg(i), i}});
        }
        // A shapefile: the source reads it through its record table.
        m_shapefile = m_folder.filePath(QStringLiteral("lines.shp"));
        m_geoPackage = m_folder.filePath(QStringLiteral("lines.gpkg"));
        ASSERT_TRUE(createDataset(m_shapefile, QStringLiteral("ESRI Shapefile"), {lines}));
        ASSERT_TRUE(createDataset(m_geoPackage, QStringLiteral("GPKG"), {lines}));
    }

    void release() override { m_sessions.clear(); }

    std::shared_ptr<VectorSourceSession> session(const QString& path)
    {
        auto opened = VectorSourceSessionTestAccess::prepared(path);
        EXPECT_NE(opened, nullptr);
        m_sessions.push_back(opened);
        return opened;
    }

    // One import's reading state over every record of `opened`.
    struct Reading : SourceRecordHarness {
        Reading(const std::shared_ptr<VectorSourceSession>& opened, const QJsonObject& settings, bool cellImport)
            : SourceRecordHarness(opened, true, cellImport ? QStringLiteral("wgs84-grid-v1/100/18000/9100") : QString())
        {
            context->allAttributes = prepareVectorAttributeFields(settings, result);
        }

        QStringList keys() const
        {
            QStringList list;
            for (const auto& part : context->parts) {
                list.append(part->key);
            }
            return list;
        }
    };

    QTemporaryDir m_folder;
    QString m_shapefile;
    QString m_geoPackage;
    std::vector<std::shared_ptr<VectorSourceSession>> m_sessions;
};

TEST_F(VectorRecordReadingTest, AttributeFieldsAreAppendedOnce)
{
    VectorImportResult result;
    result.attributeFields = QStringList{QStringLiteral("rank")};
    EXPECT_TRUE(prepareVectorAttributeFields(QJsonObject{}, result));
    EXPECT_FALSE(prepareVectorAttributeFields(
        QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{QStringLiteral("name"), QStringLiteral("rank"),
                                                           QStringLiteral("name")}}},
        result));
    EXPECT_EQ(result.attributeFields, (QStringList{QStringLiteral("rank"), QStringLiteral("name")}));
}

TEST_F(VectorRecordReadingTest, BothSourceKindsGiveEveryRecordInIdOrder)
{
    for (const QString& path : {m_shapefile, m_geoPackage}) {
        SCOPED_TRACE(path.toStdString());
        const auto opened = session(path);
        Reading reading(opened, QJsonObject{}, false);
        QList<QPair<QString, int>> reports;
        reading.progress = [&](const QString& text, int done, int) { reports.append({text, done}); };
        VectorImportProfile profile;
        readVectorRecords(*reading.context, &profile);
        EXPECT_EQ(reading.result.recordCount, lineCount);
        EXPECT_EQ(reading.result.attributes.size(), lineCount);
        EXPECT_EQ(reading.result.attributes.value(QString::number(reading.ids.back())).value(QStringLiteral("name")),
            QStringLiteral("line %1").arg(lineCount - 1));
        ASSERT_EQ(reading.context->parts.size(), std::size_t(lineCount));
        QStringList expected;
        for (const int id : reading.ids) {
            expected.append(QString::number(id));
        }
        EXPECT_EQ(reading.keys(), expected);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last(), (QPair<QString, int>{QStringLiteral("Reading geometries and attributes"), lineCount}));
        if (opened->state->featureSource->usesFeatureLocatorTable()) {
            EXPECT_EQ(profile.visitedRecords, lineCount);
            EXPECT_GT(profile.batchReadCounters[0], 0);
            EXPECT_GE(profile.batchReadMilliseconds, profile.visitMilliseconds);
        } else {
            EXPECT_EQ(profile.visitedRecords, 0);
        }
    }
}

TEST_F(VectorRecordReadingTest, CachedAndBatchedRecordsMeetInIdOrder)
{
    const auto opened = session(m_shapefile);
    ASSERT_TRUE(opened->state->featureSource->usesFeatureLocatorTable());
    {
        // Every third record cached first, without attributes.
        Reading warm(opened, QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{}}}, true);
        for (std::size_t i = 0; i < warm.ids.size(); i += 3) {
            readSourceRecord(*warm.context, warm.ids[i], nullptr, nullptr);
        }
    }
    const std::uint64_t hits = opened->state->sourceFeatures.hits;
    Reading reading(opened, QJsonObject{{QStringLiteral("attributeFields"), QJsonArray{QStringLiteral("rank")}}}, true);
    VectorImportProfile profile;
    readVectorRecords(*reading.context, &profile);
    EXPECT_EQ(opened->state->sourceFeatures.hits - hits, std::uint64_t((lineCount + 2) / 3));
    EXPECT_EQ(profile.visitedRecords, lineCount - (lineCount + 2) / 3);
    QStringList expected;
    for (const int id : reading.ids) {
        expected.append(QString::number(id));
    }
    EXPECT_EQ(reading.keys(), expected);

    // The style pass reads only the named field, for every deferred record.
    ASSERT_EQ(reading.result.attributes.size(), lineCount);
    for (const auto& row : reading.result.attributes) {
        EXPECT_EQ(row.keys(), QStringList{QStringLiteral("rank")});
    }
}

TEST_F(VectorRecordReadingTest, CancelInsideTheBatchStopsTheRead)
{
    const auto opened = session(m_shapefile);
    Reading reading(opened, QJsonObject{}, false);
    reading.progress = [&](const QString&, int done, int) {
        if (done == 32) {
            reading.cancel = true;
        }
    };
    EXPECT_EQ(exceptionMessage<std::runtime_error>([&] { readVectorRecords(*reading.context, nullptr); }),
        "Operation cancelled.");
    EXPECT_EQ(reading.result.recordCount, 32);
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
