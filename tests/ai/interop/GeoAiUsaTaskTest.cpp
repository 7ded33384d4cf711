#include "ai/interop/GeoAiUsaTask.h"
#include "ai/interop/TaskFrame.h"
#include "ai/runtime/AiExecutionProvider.h"

#include "support/ai/interop/BuildingTaskTestFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace GeoAiTesting = Vantrel::AI::Testing;
using Vantrel::AI::AiTensor;
using Vantrel::AI::BuildingCandidate;
using Vantrel::AI::BuildingCandidates;

const Vantrel::AI::TaskCheck kGeoAiUsaNoCheck = [] {};
constexpr float kGeoAiUsaNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kGeoAiUsaInf = std::numeric_limits<float>::infinity();

struct GeoAiUsaDetection
{
    std::array<float, 4> box;
    float score = 0.9f;
    float classId = 1.0f;
    int maskPixels = 20;     // set in tile row floor(box[1]) from column floor(box[0])
    float maskValue = 1.0f;
};

// The four outputs of one tile holding the given detections.
QList<AiTensor> geoAiUsaOutputs(const std::vector<GeoAiUsaDetection>& detections)
{
    const auto n = static_cast<std::int64_t>(detections.size());
    QList<float> boxes, scores, classes;
    QList<float> masks(static_cast<qsizetype>(n * 512 * 512), 0.0f);
    for (std::int64_t i = 0; i < n; ++i) {
        const GeoAiUsaDetection& d = detections[static_cast<size_t>(i)];
        boxes << d.box[0] << d.box[1] << d.box[2] << d.box[3];
        scores << d.score;
        classes << d.classId;
        if (std::isfinite(d.box[0]) && std::isfinite(d.box[1])) {
            const auto row = static_cast<std::int64_t>(std::max(0.0f, d.box[1]));
            const auto column = static_cast<std::int64_t>(std::max(0.0f, d.box[0]));
            for (int k = 0; k < d.maskPixels && column + k < 512 && row < 512; ++k)
                masks[static_cast<qsizetype>(i * 512 * 512 + row * 512 + column + k)] = d.maskValue;
            // A NaN next to them is outside.
            if (row + 1 < 512)
                masks[static_cast<qsizetype>(i * 512 * 512 + (row + 1) * 512 + column)] = kGeoAiUsaNaN;
        }
    }
    return {AiTensor::fromFloat32(QStringLiteral("boxes"), {n, 4}, boxes),
            AiTensor::fromFloat32(QStringLiteral("scores"), {n}, scores),
            AiTensor::fromFloat32(QStringLiteral("classes"), {n}, classes),
            AiTensor::fromFloat32(QStringLiteral("masks"), {n, 1, 512, 512}, masks)};
}

std::string geoAiUsaAddError(const QList<AiTensor>& outputs)
{
    BuildingCandidates candidates;
    try {
        Vantrel::AI::addMaskRcnnCandidates(outputs, 0, 0, 512, 512, 0.5, kGeoAiUsaNoCheck, candidates);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

BuildingCandidate geoAiUsaCandidate(double x0, double y0, double x1, double y1, double score)
{
    BuildingCandidate c;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    c.score = score;
    c.column = static_cast<std::int32_t>(std::floor(x0));
    c.row = static_cast<std::int32_t>(std::floor(y0));
    c.width = static_cast<std::int32_t>(std::ceil(x1)) - c.column;
    c.height = static_cast<std::int32_t>(std::ceil(y1)) - c.row;
    c.mask = QByteArray(qsizetype{c.width} * c.height, '\1');
    return c;
}

// The same suppression and merge written plainly: sort indices, compare with every kept box.
std::vector<std::int32_t> geoAiUsaReferenceLabels(const QList<BuildingCandidate>& candidates, int width, int height,
                                                  std::int32_t& instances)
{
    std::vector<qsizetype> order(static_cast<size_t>(candidates.size()));
    for (qsizetype i = 0; i < candidates.size(); ++i)
        order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return candidates[a].score > candidates[b].score; });
    std::vector<qsizetype> kept;
    for (const qsizetype i : order) {
        const BuildingCandidate& a = candidates[i];
        bool drop = false;
        for (const qsizetype j : kept) {
            const BuildingCandidate& b = candidates[j];
            const double iw = std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
            const double ih = std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
            const double inter = iw * ih;
            const double uni = (a.x1 - a.x0) * (a.y1 - a.y0) + (b.x1 - b.x0) * (b.y1 - b.y0) - inter;
            drop = drop || (uni > 0 && inter / uni > 0.5);
        }
        if (!drop)
            kept.push_back(i);
    }
    std::vector<std::int32_t> labels(static_cast<size_t>(width) * height, 0);
    instances = 0;
    for (const qsizetype i : kept) {
        const BuildingCandidate& c = candidates[i];
        std::vector<size_t> free;
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col)
                if (c.mask[r * c.width + col] == 1 && labels[static_cast<size_t>(c.row + r) * width + c.column + col] == 0)
                    free.push_back(static_cast<size_t>(c.row + r) * width + c.column + col);
        if (free.size() < 16)
            continue;
        ++instances;
        for (const size_t p : free)
            labels[p] = instances;
    }
    return labels;
}

std::vector<std::int32_t> geoAiUsaMerge(const QList<BuildingCandidate>& candidates, int width, int height,
                                        std::int32_t& instances)
{
    const QList<BuildingCandidate> kept = Vantrel::AI::suppressBuildingCandidates(candidates, kGeoAiUsaNoCheck);
    QByteArray labels;
    instances = Vantrel::AI::mergeBuildingInstances(kept, width, height, kGeoAiUsaNoCheck, labels);
    const auto* ids = reinterpret_cast<const std::int32_t*>(labels.constData());
    return std::vector<std::int32_t>(ids, ids + std::int64_t{width} * height);
}

} // namespace

TEST(GeoAiUsaTiles, OriginsCoverEachAxisWithTheLastTileFlush)
{
    const struct
    {
        std::int32_t extent;
        QList<std::int32_t> origins;
    } cases[] = {{512, {0}}, {513, {0, 1}}, {1000, {0, 384, 488}}, {300, {0}}, {1, {0}}, {896, {0, 384}},
                 {1280, {0, 384, 768}}, {1281, {0, 384, 768, 769}}};
    for (const auto& c : cases)
        EXPECT_EQ(Vantrel::AI::maskRcnnTileOrigins(c.extent), c.origins) << c.extent;
}

TEST(GeoAiUsaCandidates, DetectionFiltersKeepOnlyFiniteBuildingsAtOrAboveTheThreshold)
{
    const struct
    {
        const char* name;
        GeoAiUsaDetection detection;
        bool kept;
    } cases[] = {
        {"building", {{10, 10, 40, 40}}, true},
        {"class 2", {{10, 10, 40, 40}, 0.9f, 2.0f}, false},
        {"NaN score", {{10, 10, 40, 40}, kGeoAiUsaNaN}, false},
        {"infinite score", {{10, 10, 40, 40}, kGeoAiUsaInf}, false},
        {"just below the threshold", {{10, 10, 40, 40}, 0.4999f}, false},
        {"equal to the threshold", {{10, 10, 40, 40}, 0.5f}, true},
        {"infinite box", {{10, 10, kGeoAiUsaInf, 40}}, false},
        {"NaN box", {{10, kGeoAiUsaNaN, 40, 40}}, false},
        {"box beyond the tile", {{600, 600, 700, 700}}, false},
        {"inverted box", {{40, 10, 10, 40}}, false},
        {"15 mask pixels", {{10, 10, 40, 40}, 0.9f, 1.0f, 15}, false},
        {"16 mask pixels", {{10, 10, 40, 40}, 0.9f, 1.0f, 16}, true},
        {"mask at 0.5", {{10, 10, 40, 40}, 0.9f, 1.0f, 16, 0.5f}, true},
        {"mask below 0.5", {{10, 10, 40, 40}, 0.9f, 1.0f, 40, 0.49f}, false},
    };
    for (const auto& c : cases) {
        BuildingCandidates candidates;
        Vantrel::AI::addMaskRcnnCandidates(geoAiUsaOutputs({c.detection}), 0, 0, 512, 512, 0.5, kGeoAiUsaNoCheck,
                                           candidates);
        EXPECT_EQ(candidates.list.size(), c.kept ? 1 : 0) << c.name;
        if (c.kept)
            EXPECT_EQ(candidates.list.first().mask.count('\1'), c.detection.maskPixels) << c.name;
    }
}

TEST(GeoAiUsaCandidates, BoxesAreClampedToTheTileAndWindowsKeepAOnePixelMargin)
{
    // The last tile of a 1000 x 500 raster: 488 x 116 real pixels at (512, 384).
    GeoAiUsaDetection d{{10.5f, 20.2f, 30.7f, 200.0f}};
    d.maskPixels = 16;
    BuildingCandidates candidates;
    Vantrel::AI::addMaskRcnnCandidates(geoAiUsaOutputs({d}), 512, 384, 488, 116, 0.5, kGeoAiUsaNoCheck, candidates);
    ASSERT_EQ(candidates.list.size(), 1);
    const BuildingCandidate& c = candidates.list.first();
    EXPECT_DOUBLE_EQ(c.x0, 512 + double(10.5f));
    EXPECT_DOUBLE_EQ(c.y0, 384 + double(20.2f));
    EXPECT_DOUBLE_EQ(c.x1, 512 + double(30.7f));
    EXPECT_DOUBLE_EQ(c.y1, 500.0);
    EXPECT_FLOAT_EQ(c.score, 0.9f);
    EXPECT_EQ(c.column, 521);
    EXPECT_EQ(c.row, 403);
    EXPECT_EQ(c.width, 544 - 521);
    EXPECT_EQ(c.height, 500 - 403);
    EXPECT_EQ(c.mask.size(), qsizetype{c.width} * c.height);
    // Tile row 20, columns 10..25 are raster row 404, columns 522..537.
    EXPECT_EQ(c.mask.at(1 * c.width + (522 - 521)), 1);
    EXPECT_EQ(c.mask.at(1 * c.width + (537 - 521)), 1);
    EXPECT_EQ(c.mask.at(1 * c.width + (538 - 521)), 0);
    EXPECT_EQ(candidates.maskBytes, c.mask.size());

    // Only the 300 x 300 real part of a padded tile counts.
    GeoAiUsaDetection wide{{250, 250, 600, 600}};
    BuildingCandidates padded;
    Vantrel::AI::addMaskRcnnCandidates(geoAiUsaOutputs({wide}), 0, 0, 300, 300, 0.5, kGeoAiUsaNoCheck, padded);
    ASSERT_EQ(padded.list.size(), 1);
    EXPECT_DOUBLE_EQ(padded.list.first().x1, 300.0);
    EXPECT_EQ(padded.list.first().column, 249);
    EXPECT_EQ(padded.list.first().width, 51);

    // Masks are read at tile coordinates, so a tile larger than the model's is refused.
    EXPECT_THROW(Vantrel::AI::addMaskRcnnCandidates(geoAiUsaOutputs({wide}), 0, 0, 513, 300, 0.5, kGeoAiUsaNoCheck,
                                                    padded),
                 std::invalid_argument);
}

TEST(GeoAiUsaCandidates, OutputsAreCheckedBeforeUse)
{
    const QList<AiTensor> good = geoAiUsaOutputs({GeoAiUsaDetection{{10, 10, 40, 40}}});
    const auto without = [&](std::initializer_list<const char*> names) {
        QList<AiTensor> outputs;
        for (const AiTensor& t : good)
            if (std::none_of(names.begin(), names.end(), [&](const char* n) { return t.name == QLatin1StringView(n); }))
                outputs.append(t);
        return outputs;
    };
    const auto changed = [&](int index, const std::function<void(AiTensor&)>& change) {
        QList<AiTensor> outputs = good;
        change(outputs[index]);
        return outputs;
    };
    const char* const shapes = "Unexpected Mask R-CNN output shapes.";
    const char* const invalid = "Invalid Mask R-CNN output tensor.";
    QList<AiTensor> tooMany = geoAiUsaOutputs({});
    tooMany[1] = AiTensor::fromFloat32(QStringLiteral("scores"), {1001}, QList<float>(1001, 0.9f));
    tooMany[0] = AiTensor::fromFloat32(QStringLiteral("boxes"), {1001, 4}, QList<float>(4004, 1.0f));
    tooMany[2] = AiTensor::fromFloat32(QStringLiteral("classes"), {1001}, QList<float>(1001, 1.0f));
    QList<AiTensor> emptyWithData = geoAiUsaOutputs({});
    emptyWithData[0].data = QByteArray(16, '\0');
    const struct
    {
        const char* name;
        QList<AiTensor> outputs;
        std::string error;
    } cases[] = {
        {"no boxes", without({"boxes"}), "Missing Mask R-CNN output: boxes"},
        {"no scores nor masks", without({"scores", "masks"}), "Missing Mask R-CNN output: scores"},
        {"no classes", without({"classes"}), "Missing Mask R-CNN output: classes"},
        {"no masks", without({"masks"}), "Missing Mask R-CNN output: masks"},
        {"scores without dimension", changed(1, [](AiTensor& t) { t.shape = {}; }), shapes},
        {"scores of two dimensions", changed(1, [](AiTensor& t) { t.shape = {1, 1}; }), shapes},
        {"1001 detections", tooMany, shapes},
        {"boxes of five values", changed(0, [](AiTensor& t) { t.shape = {1, 5}; }), shapes},
        {"classes of another count", changed(2, [](AiTensor& t) { t.shape = {2}; }), shapes},
        {"masks of another size", changed(3, [](AiTensor& t) { t.shape = {1, 1, 256, 256}; }), shapes},
        {"Int32 classes", changed(2, [](AiTensor& t) { t.dataType = Vantrel::AI::AiTensorDataType::Int32; }), invalid},
        {"scores short of data", changed(1, [](AiTensor& t) { t.data.clear(); }), invalid},
        {"masks named in another case", changed(3, [](AiTensor& t) { t.name = QStringLiteral("Masks"); }),
         "Missing Mask R-CNN output: masks"},
        {"no detections with data", emptyWithData, invalid},
        {"no detections", geoAiUsaOutputs({}), ""},
        {"one detection", good, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geoAiUsaAddError(c.outputs), c.error) << c.name;
}

TEST(GeoAiUsaCandidates, CandidateBudgetIsRefusedBeforeItIsExceeded)
{
    const QList<AiTensor> outputs = geoAiUsaOutputs({GeoAiUsaDetection{{10, 10, 40, 40}}});
    BuildingCandidates full;
    full.list = QList<BuildingCandidate>(Vantrel::AI::kBuildingCandidateLimit - 1);
    Vantrel::AI::addMaskRcnnCandidates(outputs, 0, 0, 512, 512, 0.5, kGeoAiUsaNoCheck, full);
    EXPECT_EQ(full.list.size(), Vantrel::AI::kBuildingCandidateLimit);
    EXPECT_THROW(
        {
            try {
                Vantrel::AI::addMaskRcnnCandidates(outputs, 0, 0, 512, 512, 0.5, kGeoAiUsaNoCheck, full);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Building candidate memory budget exceeded.");
                throw;
            }
        },
        std::runtime_error);

    // The window is 32 x 32 bytes: one byte less room than that is refused, exactly that room is not.
    BuildingCandidates bytes;
    bytes.maskBytes = Vantrel::AI::kBuildingCandidateMaskBytes - 32 * 32 + 1;
    EXPECT_THROW(Vantrel::AI::addMaskRcnnCandidates(outputs, 0, 0, 512, 512, 0.5, kGeoAiUsaNoCheck, bytes),
                 std::runtime_error);
    bytes.maskBytes = Vantrel::AI::kBuildingCandidateMaskBytes - 32 * 32;
    Vantrel::AI::addMaskRcnnCandidates(outputs, 0, 0, 512, 512, 0.5, kGeoAiUsaNoCheck, bytes);
    EXPECT_EQ(bytes.maskBytes, Vantrel::AI::kBuildingCandidateMaskBytes);
}

TEST(GeoAiUsaMerge, SuppressionAboveHalfAndMergeOfUnclaimedPixels)
{
    // a and b overlap with IoU exactly 0.5: both stay, b only gets what a left.
    // c overlaps a above 0.5 and goes. d ties e in score and comes first, so it wins their
    // shared pixels.
    const QList<BuildingCandidate> candidates{
        geoAiUsaCandidate(10, 0, 40, 20, 0.8),  // b
        geoAiUsaCandidate(0, 0, 30, 20, 0.9),   // a
        geoAiUsaCandidate(1, 0, 31, 20, 0.85),  // c
        geoAiUsaCandidate(50, 50, 60, 60, 0.7), // d
        geoAiUsaCandidate(50, 45, 60, 55, 0.7), // e: its lower half is d's
    };
    const QList<BuildingCandidate> kept = Vantrel::AI::suppressBuildingCandidates(candidates, kGeoAiUsaNoCheck);
    ASSERT_EQ(kept.size(), 4);
    EXPECT_DOUBLE_EQ(kept[0].score, 0.9);
    EXPECT_DOUBLE_EQ(kept[1].score, 0.8);
    EXPECT_DOUBLE_EQ(kept[2].y0, 50.0);
    EXPECT_DOUBLE_EQ(kept[3].y0, 45.0);

    std::int32_t instances = 0;
    const std::vector<std::int32_t> labels = geoAiUsaMerge(candidates, 64, 64, instances);
    EXPECT_EQ(instances, 4);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 1), 30 * 20);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 2), 10 * 20);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 3), 10 * 10);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 4), 10 * 5);

    // With e cut to the shared rows plus one, only 10 unclaimed pixels remain: dropped.
    QList<BuildingCandidate> cut = candidates;
    cut[4] = geoAiUsaCandidate(50, 49, 60, 55, 0.7);
    geoAiUsaMerge(cut, 64, 64, instances);
    EXPECT_EQ(instances, 3);
}

TEST(GeoAiUsaMerge, MatchesAPlainReferenceOnSeededCandidates)
{
    std::mt19937 random(211);
    std::uniform_real_distribution<double> position(0.0, 100.0);
    std::uniform_real_distribution<double> size(4.0, 30.0);
    std::uniform_int_distribution<int> scoreStep(0, 9); // ties on purpose
    std::bernoulli_distribution inside(0.8);
    QList<BuildingCandidate> candidates;
    for (int i = 0; i < 200; ++i) {
        const double x = position(random), y = position(random);
        BuildingCandidate c = geoAiUsaCandidate(x, y, std::min(x + size(random), 128.0),
                                                std::min(y + size(random), 128.0), 0.5 + 0.05 * scoreStep(random));
        for (char& byte : c.mask)
            byte = inside(random) ? 1 : 0;
        candidates.append(c);
    }
    std::int32_t instances = 0, referenceInstances = 0;
    const std::vector<std::int32_t> labels = geoAiUsaMerge(candidates, 128, 128, instances);
    const std::vector<std::int32_t> reference = geoAiUsaReferenceLabels(candidates, 128, 128, referenceInstances);
    EXPECT_GT(instances, 5);
    EXPECT_EQ(instances, referenceInstances);
    EXPECT_EQ(labels, reference);
}

TEST(GeoAiUsaSession, OptionsDefaultToTwoIntraOpThreadsOnTheCpu)
{
    const Vantrel::AI::AiSessionOptions defaults = Vantrel::AI::buildingTaskSessionOptions({});
    EXPECT_EQ(defaults.provider, Vantrel::AI::AiExecutionProvider::CPU);
    EXPECT_EQ(defaults.intraOpThreads, 2);
    EXPECT_EQ(defaults.interOpThreads, 1);
    EXPECT_EQ(defaults.memoryBudgetBytes, Vantrel::AI::AiSessionOptions{}.memoryBudgetBytes);
    const Vantrel::AI::AiSessionOptions named = Vantrel::AI::buildingTaskSessionOptions(
        QJsonObject{{QStringLiteral("provider"), QStringLiteral("AUTO")}, {QStringLiteral("intraOpThreads"), 3}});
    EXPECT_EQ(named.provider, Vantrel::AI::AiExecutionProvider::CPU);
    EXPECT_EQ(named.intraOpThreads, 3);
    EXPECT_EQ(Vantrel::AI::buildingTaskSessionOptions(
                  QJsonObject{{QStringLiteral("provider"), QStringLiteral("Cuda")}})
                  .provider,
              Vantrel::AI::AiExecutionProvider::CUDA);
    EXPECT_THROW(Vantrel::AI::buildingTaskSessionOptions(
                     QJsonObject{{QStringLiteral("provider"), QStringLiteral("directml")}}),
                 std::invalid_argument);
}

namespace {

// Red squares are buildings; blue row 0 holds the scores of the three contract detections.
bool geoAiUsaWriteRaster(const QString& path, int width, int height,
                         const QList<GeoAiTesting::BuildingTestSquare>& squares, const QMap<int, int>& blueRow0,
                         const char* type = "Byte", int bands = 3, bool transform = true, bool crs = true)
{
    return GeoAiTesting::writeBuildingRaster(
        path, width, height, type, bands,
        [&](int band, int x, int y) -> double {
            if (band == 0)
                return GeoAiTesting::insideBuildingSquares(squares, x, y) ? 255 : 0;
            if (band == 2 && y == 0)
                return blueRow0.value(x, 0);
            return 0;
        },
        transform, crs);
}

class GeoAiUsaTask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = new QTemporaryDir;
        GeoAiTesting::writeGeoAiUsaPackage(shared("package"));
        GeoAiTesting::writeGeoAiUsaPackage(shared("empty"), "mask_rcnn_empty.onnx");
        GeoAiTesting::writeGeoAiUsaPackage(shared("many"), "mask_rcnn_1001.onnx");
        ASSERT_TRUE(geoAiUsaWriteRaster(shared("small.tif"), 300, 300, {{270, 270, 30}}, {{2, 255}}));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QString shared(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QJsonObject run(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("geoai-usa-buildings")},
                            {QStringLiteral("rasterPath"), raster},
                            {QStringLiteral("modelPackagePath"), package},
                            {QStringLiteral("intraOpThreads"), 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return m_runner.run(request);
    }

    static QTemporaryDir* s_dir;
    QTemporaryDir m_dir;
    GeoAiTesting::BuildingTaskRunner m_runner;
};

QTemporaryDir* GeoAiUsaTask::s_dir = nullptr;

} // namespace

TEST_F(GeoAiUsaTask, SquareSeenByTwoTilesIsOneInstanceAndTheResultIsComplete)
{
    const QString raster = path("seam.tif");
    ASSERT_TRUE(geoAiUsaWriteRaster(raster, 513, 512, {{380, 100, 20}}, {{0, 200}, {1, 250}}));
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(GeoAiTesting::buildingTaskState(status), QStringLiteral("completed"))
        << GeoAiTesting::buildingTaskError(status);
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    const QJsonObject document = m_runner.result();

    QStringList keys = document.keys();
    keys.sort();
    EXPECT_EQ(keys, GeoAiTesting::buildingResultKeys());
    const QString vectorPath = document.value(QStringLiteral("vectorPath")).toString();
    EXPECT_TRUE(QFileInfo(vectorPath).isAbsolute());
    EXPECT_EQ(QFileInfo(vectorPath).fileName(), QStringLiteral("buildings.gpkg"));
    EXPECT_EQ(document.value(QStringLiteral("schemaVersion")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(document.value(QStringLiteral("task")).toString(), QStringLiteral("geoai-usa-buildings"));
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), QFileInfo(raster).absoluteFilePath());
    EXPECT_TRUE(document.value(QStringLiteral("projectionWkt")).toString().contains(QStringLiteral("3857")));
    EXPECT_EQ(document.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{1000.0, 0.5, 0.0, 2256.0, 0.0, -0.5}));
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), 513);
    EXPECT_EQ(document.value(QStringLiteral("height")).toInt(), 512);
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInt(), 1);
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 1);
    EXPECT_DOUBLE_EQ(document.value(QStringLiteral("threshold")).toDouble(), 0.5);
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 2);
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(),
              Vantrel::AI::aiExecutionProviderName(Vantrel::AI::AiExecutionProvider::CPU));
    EXPECT_GE(document.value(QStringLiteral("elapsedMilliseconds")).toDouble(), 0.0);

    const Vantrel::AI::AiModelPackage package = Vantrel::AI::AiModelPackage::open(shared("package"));
    const QJsonObject provenance{
        {QStringLiteral("modelId"), QString::fromLatin1(Vantrel::AI::kGeoAiUsaPackageId)},
        {QStringLiteral("modelVersion"), QStringLiteral("1.2.0")},
        {QStringLiteral("modelRevision"), QStringLiteral("contract-2")},
        {QStringLiteral("modelSha256"), package.manifest().modelSha256},
        {QStringLiteral("task"), QStringLiteral("geoai-usa-buildings")},
        {QStringLiteral("postprocessing"),
         QJsonObject{{QStringLiteral("confidenceThreshold"), 0.5}, {QStringLiteral("maskThreshold"), 0.5},
                     {QStringLiteral("nmsIouThreshold"), 0.5}, {QStringLiteral("minimumMaskPixels"), 16},
                     {QStringLiteral("tileSize"), 512}, {QStringLiteral("tileStride"), 384},
                     {QStringLiteral("connectivity"), 4}}}};
    EXPECT_FALSE(package.manifest().modelSha256.isEmpty());
    EXPECT_EQ(document.value(QStringLiteral("provenance")).toObject(), provenance);

    // Polygon area per id = pixel count x pixel area (0.5 m pixels).
    const GeoAiTesting::BuildingLayerAreas areas = GeoAiTesting::readBuildingLayerAreas(vectorPath);
    ASSERT_TRUE(areas.read);
    EXPECT_EQ(areas.features, 1);
    EXPECT_DOUBLE_EQ(areas.areaById.value(1), 20 * 20 * 0.25);
    QByteArray info;
    ASSERT_TRUE(GeoAiTesting::runDynamicWorldTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), vectorPath}, &info));
    EXPECT_TRUE(info.contains("Layer name: building_predictions")) << info.constData();
    EXPECT_TRUE(info.contains("instance_id: Integer64")) << info.constData();
}

TEST_F(GeoAiUsaTask, HigherScoreWinsAcrossTheStrideSeam)
{
    // The square spans columns 370..399; the tile at 384 sees only its right 16 columns,
    // under a box whose IoU with the full one is above 0.5. The winner's mask is the instance.
    const struct
    {
        int fullScore;
        int partScore;
        int pixels;
    } cases[] = {{200, 250, 16 * 30}, {250, 200, 30 * 30}};
    for (const auto& c : cases) {
        const QString raster = path("stride.tif");
        ASSERT_TRUE(geoAiUsaWriteRaster(raster, 1000, 1000, {{370, 100, 30}}, {{0, c.fullScore}, {385, c.partScore}}));
        const QJsonObject status = run(raster, shared("package"));
        ASSERT_EQ(GeoAiTesting::buildingTaskState(status), QStringLiteral("completed"))
            << GeoAiTesting::buildingTaskError(status);
        const QJsonObject document = m_runner.result();
        EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 9);
        EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 1);
        const GeoAiTesting::BuildingLayerAreas areas =
            GeoAiTesting::readBuildingLayerAreas(document.value(QStringLiteral("vectorPath")).toString());
        EXPECT_EQ(areas.features, 1);
        EXPECT_DOUBLE_EQ(areas.areaById.value(1), c.pixels * 0.25) << c.fullScore;
    }
}

TEST_F(GeoAiUsaTask, SmallRasterIsOnePaddedTile)
{
    const QJsonObject status = run(shared("small.tif"), shared("package"),
                                   {{QStringLiteral("provider"), QStringLiteral("AUTO")}});
    ASSERT_EQ(GeoAiTesting::buildingTaskState(status), QStringLiteral("completed"))
        << GeoAiTesting::buildingTaskError(status);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 1);
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 1);
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(),
              Vantrel::AI::aiExecutionProviderName(Vantrel::AI::AiExecutionProvider::CPU));
    const GeoAiTesting::BuildingLayerAreas areas =
        GeoAiTesting::readBuildingLayerAreas(document.value(QStringLiteral("vectorPath")).toString());
    EXPECT_DOUBLE_EQ(areas.areaById.value(1), 30 * 30 * 0.25);
}

TEST_F(GeoAiUsaTask, NoDetectionsGiveAnEmptyLayer)
{
    const QJsonObject status = run(shared("small.tif"), shared("empty"));
    ASSERT_EQ(GeoAiTesting::buildingTaskState(status), QStringLiteral("completed"))
        << GeoAiTesting::buildingTaskError(status);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 0);
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInt(), 0);
    const GeoAiTesting::BuildingLayerAreas areas =
        GeoAiTesting::readBuildingLayerAreas(document.value(QStringLiteral("vectorPath")).toString());
    EXPECT_TRUE(areas.read);
    EXPECT_EQ(areas.features, 0);
}

TEST_F(GeoAiUsaTask, RefusesBadInputWithItsMessage)
{
    ASSERT_TRUE(geoAiUsaWriteRaster(path("two.tif"), 64, 64, {}, {}, "Byte", 2));
    ASSERT_TRUE(geoAiUsaWriteRaster(path("uint16.tif"), 64, 64, {}, {}, "UInt16"));
    ASSERT_TRUE(geoAiUsaWriteRaster(path("notransform.tif"), 64, 64, {}, {}, "Byte", 3, false, true));
    ASSERT_TRUE(geoAiUsaWriteRaster(path("nocrs.tif"), 64, 64, {}, {}, "Byte", 3, true, false));
    GeoAiTesting::writeGeoAiUsaPackage(path("otherid"), "mask_rcnn.onnx", QStringLiteral("other-buildings"));
    GeoAiTesting::writeGeoAiUsaPackage(path("othershape"), "mask_rcnn.onnx",
                                       QString::fromLatin1(Vantrel::AI::kGeoAiUsaPackageId), {1, 3, 256, 256});
    GeoAiTesting::writeGeoAiUsaPackage(path("tampered"));
    ASSERT_TRUE(GeoAiTesting::tamperBuildingPackageModel(path("tampered")));
    const struct
    {
        const char* name;
        QString raster;
        QString package;
        QJsonObject extra;
        std::string error;
    } cases[] = {
        {"two bands", path("two.tif"), shared("package"), {}, "GeoAI USA requires RGB input."},
        {"missing raster", path("none.tif"), shared("package"), {}, "GeoAI USA requires RGB input."},
        {"UInt16 bands", path("uint16.tif"), shared("package"), {},
         "GeoAI USA requires byte RGB bands in positions 1, 2 and 3."},
        {"no transform", path("notransform.tif"), shared("package"), {}, "GeoAI USA requires a valid affine transform."},
        {"no CRS", path("nocrs.tif"), shared("package"), {}, "GeoAI USA requires a valid raster CRS."},
        {"other id", shared("small.tif"), path("otherid"), {}, "Unsupported GeoAI USA Mask R-CNN model contract."},
        {"other input shape", shared("small.tif"), path("othershape"), {},
         "Unsupported GeoAI USA Mask R-CNN model contract."},
        {"tampered model", shared("small.tif"), path("tampered"), {}, "Model package failed integrity validation."},
        {"directml", shared("small.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("directml")}},
         "Unsupported task provider."},
        {"1001 detections", shared("small.tif"), shared("many"), {}, "Unexpected Mask R-CNN output shapes."},
    };
    for (const auto& c : cases) {
        const QJsonObject status = run(c.raster, c.package, c.extra);
        EXPECT_EQ(GeoAiTesting::buildingTaskState(status), QStringLiteral("failed")) << c.name;
        EXPECT_EQ(GeoAiTesting::buildingTaskError(status), c.error) << c.name;
    }
}
