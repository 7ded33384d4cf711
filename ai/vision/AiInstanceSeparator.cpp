#include "ai/vision/AiInstanceSeparator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

// Pixel indices are 32-bit: a raster holds fewer than 2^31 pixels.
constexpr std::int64_t kMaximumPixels = std::numeric_limits<std::int32_t>::max();

struct Offset
{
    std::int32_t dx;
    std::int32_t dy;
};

// The first four are the 4-neighbourhood; all eight the 8-neighbourhood.
constexpr std::array<Offset, 8> kNeighbours{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};

// One band of Float32 values read in place, H rows of W.
struct RasterView
{
    const char* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;

    float at(std::int32_t i) const
    {
        float v;
        std::memcpy(&v, data + static_cast<std::size_t>(i) * sizeof(float), sizeof v);
        return v;
    }
};

RasterView rasterView(const AiTensor& tensor, const char* role)
{
    const auto fail = [role](const char* message) {
        throw std::invalid_argument(QString::fromLatin1(message).arg(QLatin1String(role)).toStdString());
    };
    if (tensor.dataType != AiTensorDataType::Float32)
        fail("%1 tensor must use Float32 data.");
    if (tensor.shape.size() < 2)
        fail("%1 tensor must have at least two dimensions.");
    const std::int64_t w = tensor.shape[tensor.shape.size() - 1];
    const std::int64_t h = tensor.shape[tensor.shape.size() - 2];
    // The data must hold exactly the W x H floats it is read as.
    if (w <= 0 || h <= 0 || w > kMaximumPixels / h || tensor.elementCount() != w * h
        || static_cast<std::int64_t>(tensor.data.size()) != w * h * std::int64_t{sizeof(float)})
        fail("%1 tensor must contain one two-dimensional raster band.");
    return {tensor.data.constData(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

// The pixel raster with its neighbourhood.
struct Grid
{
    std::int32_t width;
    std::int32_t height;
    std::size_t neighbourCount;

    // Calls f(n) for each in-raster neighbour of p, in offset order.
    template <typename F>
    void forNeighbours(std::int32_t p, F&& f) const
    {
        const std::int32_t x = p % width;
        const std::int32_t y = p / width;
        for (std::size_t k = 0; k < neighbourCount; ++k) {
            const std::int32_t nx = x + kNeighbours[k].dx;
            const std::int32_t ny = y + kNeighbours[k].dy;
            if (nx >= 0 && nx < width && ny >= 0 && ny < height)
                f(ny * width + nx);
        }
    }
};

// Breadth-first components of the mask's unlabelled pixels, numbered from firstLabel in
// scan order; labels already set stay. Returns the next unused label.
std::int32_t labelComponents(const std::vector<std::uint8_t>& mask, const Grid& grid, std::vector<std::int32_t>& labels,
                             std::int32_t firstLabel)
{
    std::int32_t next = firstLabel;
    std::vector<std::int32_t> fifo;
    const auto n = static_cast<std::int32_t>(labels.size());
    for (std::int32_t start = 0; start < n; ++start) {
        if (!mask[std::size_t(start)] || labels[std::size_t(start)] != 0)
            continue;
        const std::int32_t label = next++;
        labels[std::size_t(start)] = label;
        fifo.assign(1, start);
        for (std::size_t head = 0; head < fifo.size(); ++head) {
            grid.forNeighbours(fifo[head], [&](std::int32_t q) {
                if (mask[std::size_t(q)] && labels[std::size_t(q)] == 0) {
                    labels[std::size_t(q)] = label;
                    fifo.push_back(q);
                }
            });
        }
    }
    return next;
}

struct FloodEntry
{
    float priority;
    std::int32_t label;
    std::int32_t pixel;
};

// Heap order: a is below b. Highest priority on top, then the smaller label, then the
// smaller pixel. NaN priorities were stored as -infinity, keeping the order total.
bool floodsAfter(const FloodEntry& a, const FloodEntry& b)
{
    if (a.priority != b.priority)
        return a.priority < b.priority;
    if (a.label != b.label)
        return a.label > b.label;
    return a.pixel > b.pixel;
}

float orderable(float priority)
{
    return std::isnan(priority) ? -std::numeric_limits<float>::infinity() : priority;
}

} // namespace

AiInstanceSeparationResult AiInstanceSeparator::separate(const AiTensor& foreground, const AiTensor* boundary,
                                                         const AiTensor* signedDistance,
                                                         const AiInstanceSeparationOptions& options)
{
    if (!std::isfinite(options.foregroundThreshold) || !std::isfinite(options.boundaryThreshold)
        || !std::isfinite(options.seedThreshold))
        throw std::invalid_argument("Instance separation thresholds must be finite.");
    if (options.minimumRegionPixels < 1)
        throw std::invalid_argument("minimumRegionPixels must be at least one.");
    if (options.connectivity != 4 && options.connectivity != 8)
        throw std::invalid_argument("connectivity must be either 4 or 8.");
    const RasterView probability = rasterView(foreground, "Foreground");
    RasterView edge;
    RasterView distance;
    if (boundary)
        edge = rasterView(*boundary, "Boundary");
    if (signedDistance)
        distance = rasterView(*signedDistance, "Signed-distance");
    for (const RasterView* other : {boundary ? &edge : nullptr, signedDistance ? &distance : nullptr}) {
        if (other && (other->width != probability.width || other->height != probability.height))
            throw std::invalid_argument("Instance separation tensors must have identical raster dimensions.");
    }

    const Grid grid{probability.width, probability.height, std::size_t(options.connectivity)};
    const std::int32_t n = probability.width * probability.height;
    const auto count = std::size_t(n);

    // Masks; a NaN fails every comparison, so it never passes a threshold.
    std::vector<std::uint8_t> isForeground(count);
    std::vector<std::uint8_t> isSeed(count);
    for (std::int32_t i = 0; i < n; ++i) {
        const bool fg = double(probability.at(i)) >= options.foregroundThreshold;
        const bool onBoundary = boundary && double(edge.at(i)) >= options.boundaryThreshold;
        const bool deepEnough = !signedDistance || double(distance.at(i)) >= options.seedThreshold;
        isForeground[std::size_t(i)] = fg;
        isSeed[std::size_t(i)] = fg && !onBoundary && deepEnough;
    }

    std::vector<std::int32_t> labels(count, 0);
    std::int32_t next = labelComponents(isSeed, grid, labels, 1);
    if (next == 1) {
        // No seed: the foreground's own components, which leave the flood nothing to do.
        next = labelComponents(isForeground, grid, labels, 1);
    } else {
        const RasterView& base = signedDistance ? distance : probability;
        const auto open = [&](std::int32_t p) {
            bool found = false;
            grid.forNeighbours(p, [&](std::int32_t q) {
                found = found || (isForeground[std::size_t(q)] && labels[std::size_t(q)] == 0);
            });
            return found;
        };
        // A seed pixel with no unlabelled foreground neighbour can never label one: its
        // entry would leave the heap without effect, so it is not pushed.
        std::vector<FloodEntry> heap;
        for (std::int32_t i = 0; i < n; ++i) {
            if (labels[std::size_t(i)] != 0 && open(i))
                heap.push_back({orderable(base.at(i)), labels[std::size_t(i)], i});
        }
        std::make_heap(heap.begin(), heap.end(), floodsAfter);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), floodsAfter);
            const FloodEntry top = heap.back();
            heap.pop_back();
            grid.forNeighbours(top.pixel, [&](std::int32_t q) {
                if (!isForeground[std::size_t(q)] || labels[std::size_t(q)] != 0)
                    return;
                labels[std::size_t(q)] = top.label;
                // In single precision, as the rasters are.
                const float priority = boundary ? base.at(q) - edge.at(q) : base.at(q);
                heap.push_back({orderable(priority), top.label, q});
                std::push_heap(heap.begin(), heap.end(), floodsAfter);
            });
        }
        next = labelComponents(isForeground, grid, labels, next);
    }

    // Sizes, then numbers 1..K in label order for the instances that are large enough.
    std::vector<std::int64_t> sizes(std::size_t(next), 0);
    for (const std::int32_t label : labels)
        ++sizes[std::size_t(label)];
    std::vector<std::int32_t> renumbered(std::size_t(next), 0);
    std::int32_t kept = 0;
    for (std::int32_t label = 1; label < next; ++label) {
        if (sizes[std::size_t(label)] >= options.minimumRegionPixels)
            renumbered[std::size_t(label)] = ++kept;
    }
    for (std::int32_t& label : labels)
        label = renumbered[std::size_t(label)];

    AiInstanceSeparationResult result;
    result.labels.name = QStringLiteral("instances");
    result.labels.dataType = AiTensorDataType::Int32;
    result.labels.shape = {1, 1, probability.height, probability.width};
    result.labels.data = QByteArray(reinterpret_cast<const char*>(labels.data()),
                                    static_cast<qsizetype>(count * sizeof(std::int32_t)));
    result.instanceCount = kept;
    return result;
}

} // namespace Vantrel::AI
