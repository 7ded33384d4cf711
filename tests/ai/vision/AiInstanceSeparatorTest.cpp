#include "ai/vision/AiInstanceSeparator.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

using Vantrel::AI::AiInstanceSeparationOptions;
using Vantrel::AI::AiInstanceSeparationResult;
using Vantrel::AI::AiInstanceSeparator;
using Vantrel::AI::AiTensor;
using Vantrel::AI::AiTensorDataType;

namespace {

// A W x H raster of Float32 values as a [1, 1, H, W] tensor (or the shape given).
AiTensor separatorRaster(int w, int h, const std::vector<float>& values, QList<std::int64_t> shape = {})
{
    AiTensor t;
    t.name = QStringLiteral("raster");
    t.shape = shape.isEmpty() ? QList<std::int64_t>{1, 1, h, w} : shape;
    t.data = QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(float)));
    return t;
}

// A raster drawn from text rows: '#' = 1, '.' = 0, 'b' = 0.5.
std::vector<float> separatorDrawing(const std::vector<const char*>& rows)
{
    std::vector<float> values;
    for (const char* row : rows) {
        for (const char* c = row; *c; ++c)
            values.push_back(*c == '#' ? 1.0f : *c == 'b' ? 0.5f : 0.0f);
    }
    return values;
}

std::vector<int> separatorLabels(const AiInstanceSeparationResult& r)
{
    std::vector<int> labels(std::size_t(r.labels.data.size() / 4));
    std::memcpy(labels.data(), r.labels.data.constData(), labels.size() * 4);
    return labels;
}

AiInstanceSeparationResult separatorRun(int w, int h, const std::vector<float>& fg, const AiInstanceSeparationOptions& o,
                                        const std::vector<float>* boundary = nullptr,
                                        const std::vector<float>* distance = nullptr)
{
    const AiTensor f = separatorRaster(w, h, fg);
    const AiTensor b = boundary ? separatorRaster(w, h, *boundary) : AiTensor();
    const AiTensor d = distance ? separatorRaster(w, h, *distance) : AiTensor();
    return AiInstanceSeparator::separate(f, boundary ? &b : nullptr, distance ? &d : nullptr, o);
}

// Two discs of radius 6 whose centres are 11 apart: they overlap in a narrow neck.
struct SeparatorDiscs
{
    static constexpr int w = 30, h = 16;
    std::vector<float> foreground, distance;

    SeparatorDiscs()
    {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double d1 = 6.0 - std::hypot(x - 9.0, y - 7.5);
                const double d2 = 6.0 - std::hypot(x - 20.0, y - 7.5);
                const double d = std::max(d1, d2);
                foreground.push_back(d >= 0 ? 0.9f : 0.1f);
                distance.push_back(float(d));
            }
        }
    }
};

} // namespace

TEST(AiInstanceSeparator, ValidationOrderAndMessages)
{
    using Vantrel::AI::Testing::errorOf;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const AiTensor good = separatorRaster(3, 2, std::vector<float>(6, 1.0f));
    AiTensor f64 = good;
    f64.dataType = AiTensorDataType::Float64;
    AiTensor bands2 = separatorRaster(3, 2, std::vector<float>(12, 1.0f), {2, 2, 3});
    AiTensor rank1 = separatorRaster(3, 2, std::vector<float>(6, 1.0f), {6});
    AiTensor zeroRows = separatorRaster(3, 0, {}, {1, 0, 3});
    AiTensor shortData = good;
    shortData.data.chop(4);
    AiTensor longData = good;
    longData.data.append(4, '\0');
    // 2^31 pixels with eight bytes of data: refused before anything is read.
    AiTensor huge = separatorRaster(2, 1, {0, 0}, {1, 1, 65536, 32768});
    const AiTensor other = separatorRaster(2, 3, std::vector<float>(6, 1.0f));

    struct Case
    {
        const char* label;
        const AiTensor* foreground;
        const AiTensor* boundary;
        const AiTensor* distance;
        std::function<void(AiInstanceSeparationOptions&)> change;
        std::string message;
    };
    const auto same = [](AiInstanceSeparationOptions&) {};
    const Case cases[] = {
        {"nan foreground threshold", &f64, nullptr, nullptr, [&](auto& o) { o.foregroundThreshold = nan; },
         "Instance separation thresholds must be finite."},
        {"nan boundary threshold without a boundary", &good, nullptr, nullptr,
         [&](auto& o) { o.boundaryThreshold = nan; }, "Instance separation thresholds must be finite."},
        {"infinite seed threshold without a distance", &good, nullptr, nullptr,
         [&](auto& o) { o.seedThreshold = std::numeric_limits<double>::infinity(); },
         "Instance separation thresholds must be finite."},
        {"minimum", &f64, nullptr, nullptr, [](auto& o) { o.minimumRegionPixels = 0; },
         "minimumRegionPixels must be at least one."},
        {"connectivity", &f64, nullptr, nullptr, [](auto& o) { o.connectivity = 6; },
         "connectivity must be either 4 or 8."},
        {"foreground type", &f64, nullptr, nullptr, same, "Foreground tensor must use Float32 data."},
        {"foreground rank", &rank1, nullptr, nullptr, same, "Foreground tensor must have at least two dimensions."},
        {"two bands", &bands2, nullptr, nullptr, same, "Foreground tensor must contain one two-dimensional raster band."},
        {"zero rows", &zeroRows, nullptr, nullptr, same, "Foreground tensor must contain one two-dimensional raster band."},
        {"one float missing", &shortData, nullptr, nullptr, same,
         "Foreground tensor must contain one two-dimensional raster band."},
        {"one float too many", &longData, nullptr, nullptr, same,
         "Foreground tensor must contain one two-dimensional raster band."},
        {"2^31 pixels", &huge, nullptr, nullptr, same, "Foreground tensor must contain one two-dimensional raster band."},
        {"boundary type", &good, &f64, nullptr, same, "Boundary tensor must use Float32 data."},
        {"distance bands", &good, &good, &bands2, same,
         "Signed-distance tensor must contain one two-dimensional raster band."},
        {"boundary checked before distance", &good, &shortData, &f64, same,
         "Boundary tensor must contain one two-dimensional raster band."},
        {"boundary size", &good, &other, nullptr, same, "Instance separation tensors must have identical raster dimensions."},
        {"distance size", &good, nullptr, &other, same, "Instance separation tensors must have identical raster dimensions."},
    };
    for (const Case& c : cases) {
        AiInstanceSeparationOptions o;
        c.change(o);
        try {
            AiInstanceSeparator::separate(*c.foreground, c.boundary, c.distance, o);
            ADD_FAILURE() << c.label;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }
    EXPECT_EQ(errorOf([&] { AiInstanceSeparator::separate(huge, nullptr, nullptr, {}); }),
              "Foreground tensor must contain one two-dimensional raster band.");
}

TEST(AiInstanceSeparator, ShapesWithLeadingOnesAreAccepted)
{
    const std::vector<float> v = separatorDrawing({"##.", "..#"});
    for (const QList<std::int64_t>& shape :
         {QList<std::int64_t>{1, 1, 2, 3}, QList<std::int64_t>{2, 3}, QList<std::int64_t>{1, 2, 3}}) {
        const AiInstanceSeparationResult r = AiInstanceSeparator::separate(separatorRaster(3, 2, v, shape), nullptr, nullptr, {});
        EXPECT_EQ(r.instanceCount, 1);
        EXPECT_EQ(r.labels.name, QStringLiteral("instances"));
        EXPECT_EQ(r.labels.dataType, AiTensorDataType::Int32);
        EXPECT_EQ(r.labels.shape, (QList<std::int64_t>{1, 1, 2, 3}));
        EXPECT_EQ(separatorLabels(r), (std::vector<int>{1, 1, 0, 0, 0, 1}));
        EXPECT_TRUE(r.labels.validationErrors().isEmpty());
    }
}

TEST(AiInstanceSeparator, NoForegroundIsAnEmptyResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AiInstanceSeparationOptions o;
    o.foregroundThreshold = 0.0;
    const AiInstanceSeparationResult r = separatorRun(2, 2, {nan, nan, -1, -0.5f}, o);
    EXPECT_EQ(r.instanceCount, 0);
    EXPECT_EQ(separatorLabels(r), (std::vector<int>{0, 0, 0, 0}));
}

TEST(AiInstanceSeparator, ConnectivityDecidesCornerContacts)
{
    const std::vector<float> v = separatorDrawing({"#..", ".#.", "..#", "#.."});
    AiInstanceSeparationOptions o;
    o.connectivity = 4;
    const AiInstanceSeparationResult four = separatorRun(3, 4, v, o);
    EXPECT_EQ(four.instanceCount, 4);
    EXPECT_EQ(separatorLabels(four), (std::vector<int>{1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 0, 0}));
    o.connectivity = 8;
    const AiInstanceSeparationResult eight = separatorRun(3, 4, v, o);
    EXPECT_EQ(eight.instanceCount, 2);
    EXPECT_EQ(separatorLabels(eight), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}));
}

TEST(AiInstanceSeparator, MinimumSizeClosesTheNumbering)
{
    // Blobs of 5, 4 and 5 pixels in scan order.
    const std::vector<float> v = separatorDrawing({
        "###..##..#",
        "##...##.##",
        ".........#",
        ".........#",
    });
    AiInstanceSeparationOptions o;
    o.connectivity = 4;
    EXPECT_EQ(separatorRun(10, 4, v, o).instanceCount, 3);
    o.minimumRegionPixels = 5;
    const AiInstanceSeparationResult r = separatorRun(10, 4, v, o);
    EXPECT_EQ(r.instanceCount, 2);
    EXPECT_EQ(separatorLabels(r), (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
}

TEST(AiInstanceSeparator, TouchingDiscsSplitAboveTheNeck)
{
    const SeparatorDiscs discs;
    AiInstanceSeparationOptions o;
    o.seedThreshold = 2.0; // the neck's distance is below 1
    const AiInstanceSeparationResult split = separatorRun(discs.w, discs.h, discs.foreground, o, nullptr, &discs.distance);
    EXPECT_EQ(split.instanceCount, 2);
    const std::vector<int> labels = separatorLabels(split);
    std::map<int, int> sizes;
    for (int y = 0; y < discs.h; ++y) {
        for (int x = 0; x < discs.w; ++x) {
            const int l = labels[std::size_t(y * discs.w + x)];
            ++sizes[l];
            // Each side of the neck belongs to its own disc; the foreground is covered.
            if (discs.distance[std::size_t(y * discs.w + x)] >= 0)
                EXPECT_EQ(l, x <= 14 ? 1 : 2) << x << "," << y;
            else
                EXPECT_EQ(l, 0);
        }
    }
    EXPECT_EQ(sizes[1], sizes[2]);

    o.seedThreshold = 0.0; // seeds touch through the neck
    EXPECT_EQ(separatorRun(discs.w, discs.h, discs.foreground, o, nullptr, &discs.distance).instanceCount, 1);
    o.seedThreshold = 2.0; // without a distance raster every foreground pixel is a seed
    EXPECT_EQ(separatorRun(discs.w, discs.h, discs.foreground, o).instanceCount, 1);
}

TEST(AiInstanceSeparator, BoundaryOnlyRegionsBecomeLeftovers)
{
    // Left: a blob whose ring is boundary, its inside seeded. Right: a blob wholly on the
    // boundary, which no seed reaches.
    const std::vector<float> fg = separatorDrawing({
        "#####..##",
        "#####..##",
        "#####....",
        "#####....",
        "#####....",
    });
    const std::vector<float> boundary = separatorDrawing({
        "#####..##",
        "#...#..##",
        "#...#....",
        "#...#....",
        "#####....",
    });
    AiInstanceSeparationOptions o;
    o.connectivity = 4;
    const AiInstanceSeparationResult r = separatorRun(9, 5, fg, o, &boundary);
    EXPECT_EQ(r.instanceCount, 2);
    const std::vector<int> labels = separatorLabels(r);
    for (int i = 0; i < 45; ++i) {
        const int x = i % 9;
        EXPECT_EQ(labels[std::size_t(i)], fg[std::size_t(i)] == 0 ? 0 : x < 5 ? 1 : 2) << i;
    }
    // With the boundary raster missing, the same two regions come back as seeds.
    EXPECT_EQ(separatorRun(9, 5, fg, o).instanceCount, 2);
    // A boundary threshold nobody reaches: every foreground pixel is a seed.
    o.boundaryThreshold = 1.0;
    const std::vector<float> half(45, 0.5f);
    EXPECT_EQ(separatorLabels(separatorRun(9, 5, fg, o, &half)), separatorLabels(separatorRun(9, 5, fg, o)));
}

TEST(AiInstanceSeparator, EqualPrioritiesGoToTheSmallerLabel)
{
    // Seeds at both ends of a strip of five; the middle pixel is reached by both floods at
    // the same priority and at the same time.
    const std::vector<float> fg(5, 1.0f);
    const std::vector<float> distance{1, 0, 0, 0, 1};
    AiInstanceSeparationOptions o;
    o.seedThreshold = 0.5;
    const AiInstanceSeparationResult r = separatorRun(5, 1, fg, o, nullptr, &distance);
    EXPECT_EQ(separatorLabels(r), (std::vector<int>{1, 1, 1, 2, 2}));

    // The same fixture, mirrored in a column: the first seed in scan order still wins.
    const AiInstanceSeparationResult column = separatorRun(1, 5, fg, o, nullptr, &distance);
    EXPECT_EQ(separatorLabels(column), (std::vector<int>{1, 1, 1, 2, 2}));

    // Higher priority first: the right seed's path is deeper, so it takes the middle.
    const std::vector<float> deeper{1, 0, 0, 0.4f, 1};
    EXPECT_EQ(separatorLabels(separatorRun(5, 1, fg, o, nullptr, &deeper)), (std::vector<int>{1, 1, 2, 2, 2}));
}

TEST(AiInstanceSeparator, BoundarySubtractionSteersTheFlood)
{
    // Two seeds; the pixel between them is reached by both at once. Without a boundary the
    // left label wins the tie; a boundary on the left path makes the right one win.
    const std::vector<float> fg(5, 0.9f);
    const std::vector<float> distance{1, 0.5f, 0.25f, 0.5f, 1};
    AiInstanceSeparationOptions o;
    o.seedThreshold = 0.75;
    EXPECT_EQ(separatorLabels(separatorRun(5, 1, fg, o, nullptr, &distance)), (std::vector<int>{1, 1, 1, 2, 2}));
    const std::vector<float> boundary{0, 0.4f, 0, 0, 0};
    EXPECT_EQ(separatorLabels(separatorRun(5, 1, fg, o, &boundary, &distance)), (std::vector<int>{1, 1, 2, 2, 2}));
}

namespace {

// skimage.measure.label of a 0/1 mask, run by Debian's interpreter; empty when scikit-image
// is not there.
std::vector<int> separatorSkimageLabels(const std::vector<std::uint8_t>& mask, int w, int h, int connectivity)
{
    const char* script = "import sys, numpy as np\n"
                         "from skimage.measure import label\n"
                         "w, h, c = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
                         "m = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(h, w)\n"
                         "sys.stdout.buffer.write(label(m, connectivity=c, background=0).astype('<i4').tobytes())\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                                      QString::number(w), QString::number(h),
                                                      QString::number(connectivity)});
    if (!python.waitForStarted(30000))
        return {};
    python.write(reinterpret_cast<const char*>(mask.data()), qint64(mask.size()));
    python.closeWriteChannel();
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return {};
    const QByteArray out = python.readAllStandardOutput();
    std::vector<int> labels(mask.size());
    if (std::size_t(out.size()) != labels.size() * 4)
        return {};
    std::memcpy(labels.data(), out.constData(), std::size_t(out.size()));
    return labels;
}

// True when b is a renumbering of a: same background, one label for one label.
bool separatorSameUpToLabelOrder(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.size() != b.size())
        return false;
    std::map<int, int> forward, backward;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] == 0) != (b[i] == 0))
            return false;
        if (a[i] == 0)
            continue;
        const auto f = forward.emplace(a[i], b[i]).first;
        const auto r = backward.emplace(b[i], a[i]).first;
        if (f->second != b[i] || r->second != a[i])
            return false;
    }
    return true;
}

} // namespace

TEST(AiInstanceSeparator, WithoutSeedsEqualsConnectedComponentLabelling)
{
    const int w = 160, h = 120;
    std::mt19937 random(209);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Blotches: a coarse random field, smoothed, cut at a level that makes many regions.
    std::vector<float> coarse(std::size_t(w * h));
    for (float& v : coarse)
        v = unit(random);
    std::vector<float> fg(coarse.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            int n = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) {
                        sum += coarse[std::size_t((y + dy) * w + x + dx)];
                        ++n;
                    }
                }
            }
            fg[std::size_t(y * w + x)] = sum / float(n);
        }
    }
    std::vector<std::uint8_t> mask(fg.size());
    for (std::size_t i = 0; i < fg.size(); ++i)
        mask[i] = fg[i] >= 0.55f;
    // A distance raster no pixel reaches: no seed anywhere.
    const std::vector<float> distance(fg.size(), 0.0f);

    for (const auto& [connectivity, skimageConnectivity] : {std::pair{4, 1}, std::pair{8, 2}}) {
        AiInstanceSeparationOptions o;
        o.foregroundThreshold = 0.55f;
        o.seedThreshold = 1.0;
        o.connectivity = connectivity;
        const AiInstanceSeparationResult r = separatorRun(w, h, fg, o, nullptr, &distance);
        const std::vector<int> peer = separatorSkimageLabels(mask, w, h, skimageConnectivity);
        if (peer.empty())
            GTEST_SKIP() << "scikit-image (python3-skimage) is not installed";
        EXPECT_GT(r.instanceCount, 20) << connectivity;
        EXPECT_EQ(r.instanceCount, *std::max_element(peer.begin(), peer.end())) << connectivity;
        EXPECT_TRUE(separatorSameUpToLabelOrder(separatorLabels(r), peer)) << connectivity;
    }
}
