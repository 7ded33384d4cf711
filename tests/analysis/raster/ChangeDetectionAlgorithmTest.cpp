#include "analysis/raster/ChangeDetectionAlgorithm.h"

#include "../support/AnalysisTestSupport.h"
#include "RasterFixtures.h"
#include "core/foundation/operations/OperationCancellationSource.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::RasterSpec;
using Vantrel::Analysis::Testing::writeRaster;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

namespace {

using Vantrel::Testing::NaN;

class ChangeDetectionTest : public ::testing::Test {
protected:
    QString raster(const QString& name, RasterSpec spec)
    {
        if (spec.epsg == 0)
            spec.epsg = 32633;
        const QString path = dir.filePath(name);
        writeRaster(path, spec);
        return path;
    }

    static RasterSpec row(const std::vector<double>& values, bool floatType = true)
    {
        RasterSpec spec;
        spec.width = static_cast<int>(values.size());
        spec.height = 1;
        spec.values = values;
        spec.floatType = floatType;
        return spec;
    }

    static ChangeDetectionResult run(const ChangeDetectionRequest& request, const OperationCancellationToken& token = {},
                                     std::function<void(const AnalysisProgress&)> progress = {})
    {
        return ChangeDetectionAlgorithm::runToMemory(request, token, std::move(progress));
    }

    QTemporaryDir dir;
};

std::string errorOf(const ChangeDetectionRequest& request)
{
    try {
        ChangeDetectionAlgorithm::runToMemory(request, OperationCancellationToken(), {});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST_F(ChangeDetectionTest, ValidationBeforeOpening)
{
    ChangeDetectionRequest base;
    base.beforeRasterPath = QStringLiteral("/nonexistent/a.tif");
    base.afterRasterPath = QStringLiteral("/nonexistent/b.tif");
    struct Case {
        const char* name;
        std::function<void(ChangeDetectionRequest&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no paths", [](ChangeDetectionRequest& r) { r.afterRasterPath.clear(); },
         "Before and after raster paths are required."},
        {"model band 0 on difference", [](ChangeDetectionRequest& r) { r.modelBandIndex = 0; },
         "Band indices must be at least 1."},
        {"negative threshold", [](ChangeDetectionRequest& r) { r.differenceThreshold = -1; },
         "Difference threshold must be non-negative."},
        {"NaN threshold", [](ChangeDetectionRequest& r) { r.differenceThreshold = NaN; },
         "Difference threshold must be non-negative."},
        {"probability 1.5", [](ChangeDetectionRequest& r) { r.probabilityThreshold = 1.5; },
         "Probability threshold must be between zero and one."},
        {"probability NaN", [](ChangeDetectionRequest& r) { r.probabilityThreshold = NaN; },
         "Probability threshold must be between zero and one."},
        {"model without raster", [](ChangeDetectionRequest& r) { r.path = ChangeDetectionPath::Model; },
         "Model probability raster is required for the model path."},
        {"unopenable", [](ChangeDetectionRequest&) {}, "Change-detection raster could not be opened."},
    };
    for (const Case& c : cases) {
        ChangeDetectionRequest request = base;
        c.change(request);
        const std::string error = errorOf(request);
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << ": " << error;
    }
}

TEST_F(ChangeDetectionTest, DifferenceThresholds)
{
    ChangeDetectionRequest request;
    request.beforeRasterPath = raster(QStringLiteral("before.tif"), row({5, 20, 5, 7, 8}));
    request.afterRasterPath = raster(QStringLiteral("after.tif"), row({20, 5, 14, 7, 30}));
    request.differenceThreshold = 10;
    Testing::ProgressRecorder recorder;
    const ChangeDetectionResult result = run(request, {}, recorder.callback());
    EXPECT_FALSE(result.alignmentRequired);
    EXPECT_EQ(result.validPixelCount, 5);
    EXPECT_EQ(result.changedPixelCount, 3);
    EXPECT_EQ(result.increasePixelCount, 2);
    EXPECT_EQ(result.decreasePixelCount, 1);
    ASSERT_TRUE(result.layer);
    QMap<qint64, int> classes;
    for (auto* shape : result.layer->items())
        ++classes[shape->attributes().value(QStringLiteral("change_class")).toLongLong()];
    EXPECT_EQ(classes, (QMap<qint64, int>{{1, 2}, {2, 1}})); // 4-connectivity keeps the two increases apart
    EXPECT_EQ(result.polygonCount, 3);
    EXPECT_EQ(result.width, 5);
    EXPECT_FALSE(result.coordinateSystemWkt.isEmpty());
    EXPECT_EQ(recorder.reports.first().percent, 5);
    EXPECT_EQ(recorder.reports.first().message, QStringLiteral("Opening two-date rasters..."));
    EXPECT_EQ(recorder.reports[1].percent, 20);
    EXPECT_EQ(recorder.reports[2].percent, 80);
    EXPECT_EQ(recorder.reports[2].message, QStringLiteral("Classifying changed pixels..."));
    EXPECT_EQ(recorder.reports.last().percent, 100);
    EXPECT_EQ(recorder.reports.last().message, QStringLiteral("Change polygons are ready."));
}

TEST_F(ChangeDetectionTest, SameFileAndOtherGrid)
{
    const QString before = raster(QStringLiteral("b.tif"), row({1, 2, 3, 4}));
    ChangeDetectionRequest request;
    request.beforeRasterPath = before;
    request.afterRasterPath = before;
    const auto same = run(request);
    EXPECT_FALSE(same.alignmentRequired);
    EXPECT_EQ(same.changedPixelCount, 0);
    EXPECT_EQ(same.validPixelCount, 4);

    RasterSpec coarse = row({10, 10});
    coarse.pixelSize = 20; // same origin, twice the pixel size
    request.afterRasterPath = raster(QStringLiteral("coarse.tif"), coarse);
    const auto other = run(request);
    EXPECT_TRUE(other.alignmentRequired);
    EXPECT_EQ(other.width, 4);
    EXPECT_EQ(other.increasePixelCount, 4);
}

TEST_F(ChangeDetectionTest, ModelPath)
{
    ChangeDetectionRequest request;
    request.path = ChangeDetectionPath::Model;
    request.beforeRasterPath = raster(QStringLiteral("b.tif"), row({1, 1, 1, 5}));
    request.afterRasterPath = raster(QStringLiteral("a.tif"), row({2, 2, 1, 3}));
    request.modelProbabilityRasterPath = raster(QStringLiteral("p.tif"), row({0.5, 0.49, 1.0, 0.9}));
    request.probabilityThreshold = 0.5;
    const auto result = run(request);
    // Exactly at the threshold counts; equal values never change.
    EXPECT_EQ(result.changedPixelCount, 2);
    EXPECT_EQ(result.increasePixelCount, 1);
    EXPECT_EQ(result.decreasePixelCount, 1);
    request.modelBandIndex = 2;
    EXPECT_EQ(errorOf(request), "Model band index exceeds raster band count.");
}

TEST_F(ChangeDetectionTest, BeforeNoDataInvalidates)
{
    RasterSpec before = row({0, 3, 0, 3});
    before.noData = 0;
    ChangeDetectionRequest request;
    request.beforeRasterPath = raster(QStringLiteral("b.tif"), before);
    request.afterRasterPath = raster(QStringLiteral("a.tif"), row({9, 9, 9, 3}));
    const auto result = run(request);
    EXPECT_EQ(result.validPixelCount, 2);
    EXPECT_EQ(result.changedPixelCount, 1);
    request.beforeBandIndex = 3;
    EXPECT_EQ(errorOf(request), "Band index exceeds raster band count.");
}

TEST_F(ChangeDetectionTest, CountsEqualABruteForceLoop)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 6);
    RasterSpec before;
    before.width = 40;
    before.height = 30;
    before.floatType = true;
    before.noData = 6;
    RasterSpec after = before;
    after.noData.reset();
    for (int i = 0; i < 40 * 30; ++i) {
        before.values.push_back(value(random));
        after.values.push_back(value(random));
    }
    ChangeDetectionRequest request;
    request.beforeRasterPath = raster(QStringLiteral("b.tif"), before);
    request.afterRasterPath = raster(QStringLiteral("a.tif"), after);
    request.differenceThreshold = 2;
    const auto result = run(request);
    qint64 valid = 0, increase = 0, decrease = 0;
    for (std::size_t i = 0; i < before.values.size(); ++i) {
        if (before.values[i] == 6)
            continue;
        ++valid;
        const double d = after.values[i] - before.values[i];
        if (std::abs(d) >= 2 && std::abs(d) > 1e-12)
            ++(d > 0 ? increase : decrease);
    }
    EXPECT_EQ(result.validPixelCount, valid);
    EXPECT_EQ(result.increasePixelCount, increase);
    EXPECT_EQ(result.decreasePixelCount, decrease);
    EXPECT_EQ(result.changedPixelCount, increase + decrease);
}

TEST_F(ChangeDetectionTest, TemporaryClassRasterIsReservedAndAlwaysRemoved)
{
    QStringList reserved;
    ChangeDetectionAlgorithm::setClassRasterObserver([&](const QString& path) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists());
        EXPECT_TRUE(info.isFile());
        EXPECT_FALSE(info.isSymLink());
        EXPECT_EQ(info.ownerId(), static_cast<uint>(getuid()));
        EXPECT_EQ(info.size(), 0);
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("vantrel-change-")));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".tif")));
        EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                  QFile::Permissions());
        reserved.append(path);
    });
    ChangeDetectionRequest request;
    request.beforeRasterPath = raster(QStringLiteral("b.tif"), row({1, 2, 3}));
    request.afterRasterPath = raster(QStringLiteral("a.tif"), row({3, 2, 1}));
    run(request); // success
    request.targetCrs = QStringLiteral("not a crs");
    EXPECT_EQ(errorOf(request), "Target coordinate system is invalid."); // failure in the polygonisation
    request.targetCrs.clear();
    OperationCancellationSource source;
    try {
        run(request, source.token(), [&](const AnalysisProgress& p) {
            if (p.percent == 20)
                source.cancel();
        });
        ADD_FAILURE() << "not cancelled";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Change detection was cancelled.");
    }
    ChangeDetectionAlgorithm::setClassRasterObserver({});
    ASSERT_EQ(reserved.size(), 3);
    for (const QString& path : reserved)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}
