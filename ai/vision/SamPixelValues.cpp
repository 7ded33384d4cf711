#include "ai/vision/SamPreparedRaster.h"
#include "ai/vision/SamRasterBudget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

// Each output value: round(sum of input x weight / 2^precision), clamped to a byte.
inline unsigned char samResizeTap(const unsigned char* input, std::ptrdiff_t stride, const std::vector<qint64>& w,
                                  int precision)
{
    qint64 acc = qint64(1) << (precision - 1);
    for (std::size_t k = 0; k < w.size(); ++k)
        acc += qint64(input[static_cast<std::ptrdiff_t>(k) * stride]) * w[k];
    return static_cast<unsigned char>(std::clamp<qint64>(acc >> precision, 0, 255));
}

} // namespace

SamResizeWeights samResizeWeights(int inputLength)
{
    const double n = inputLength;
    const double scale = n / kSamModelSide;
    const double support = std::max(1.0, scale);
    SamResizeWeights table;
    table.first.resize(kSamModelSide);
    std::vector<std::vector<double>> normalised(kSamModelSide);
    double largest = 0.0;
    for (int i = 0; i < kSamModelSide; ++i) {
        const double center = (i + 0.5) * scale;
        const qint64 first = std::max<qint64>(static_cast<qint64>(center - support + 0.5), 0);
        const qint64 end = std::min<qint64>(static_cast<qint64>(center + support + 0.5), inputLength);
        std::vector<double>& w = normalised[static_cast<std::size_t>(i)];
        double total = 0.0;
        for (qint64 j = first; j < end; ++j) {
            const double value = std::max(0.0, 1.0 - std::fabs((j - center + 0.5) / support));
            w.push_back(value);
            total += value;
        }
        if (!(total > 0.0))
            throw std::invalid_argument("Invalid SAM3 resize filter.");
        for (double& value : w) {
            value /= total;
            largest = std::max(largest, value);
        }
        table.first[static_cast<std::size_t>(i)] = static_cast<int>(first);
    }
    int p = 0;
    while (p < 22 && static_cast<qint64>(std::ldexp(largest, p + 1) + 0.5) < 32768)
        ++p;
    if (p == 0)
        throw std::invalid_argument("Invalid resize precision.");
    table.precision = p;
    table.weights.resize(kSamModelSide);
    for (int i = 0; i < kSamModelSide; ++i) {
        for (const double value : normalised[static_cast<std::size_t>(i)])
            table.weights[static_cast<std::size_t>(i)].push_back(static_cast<qint64>(std::ldexp(value, p) + 0.5));
    }
    return table;
}

QByteArray samPixelValues(const SamPreparedRaster& raster, const std::function<void()>& progress)
{
    const int X = raster.width;
    const int Y = raster.height;
    if (X < 1 || Y < 1 || raster.rgb.size() != qint64(X) * Y * 3)
        throw std::invalid_argument("Invalid SAM3 resize filter.");
    const SamResizeWeights horizontal = samResizeWeights(X);
    const SamResizeWeights vertical = samResizeWeights(Y);
    const auto* rgb = reinterpret_cast<const unsigned char*>(raster.rgb.constData());

    // Horizontal pass: Y rows of 1008 RGB pixels.
    std::vector<unsigned char> temp(static_cast<std::size_t>(Y) * kSamModelSide * 3);
    for (qint64 row = 0; row < Y; ++row) {
        if (row % 32 == 0 && progress)
            progress();
        const unsigned char* in = rgb + row * X * 3;
        unsigned char* out = temp.data() + row * kSamModelSide * 3;
        for (int col = 0; col < kSamModelSide; ++col) {
            const auto& w = horizontal.weights[static_cast<std::size_t>(col)];
            const unsigned char* base = in + qint64(horizontal.first[static_cast<std::size_t>(col)]) * 3;
            for (int c = 0; c < 3; ++c)
                out[col * 3 + c] = samResizeTap(base + c, 3, w, horizontal.precision);
        }
    }

    // Vertical pass into planes R, G, B of floats in -1..1.
    QByteArray tensor(kSamPixelTensorBytes, Qt::Uninitialized);
    auto* planes = reinterpret_cast<float*>(tensor.data());
    const qint64 plane = qint64(kSamModelSide) * kSamModelSide;
    const std::ptrdiff_t stride = std::ptrdiff_t(kSamModelSide) * 3;
    for (int row = 0; row < kSamModelSide; ++row) {
        if (row % 32 == 0 && progress)
            progress();
        const auto& w = vertical.weights[static_cast<std::size_t>(row)];
        const unsigned char* base = temp.data() + qint64(vertical.first[static_cast<std::size_t>(row)]) * stride;
        for (int col = 0; col < kSamModelSide; ++col) {
            for (int c = 0; c < 3; ++c) {
                const unsigned char value = samResizeTap(base + col * 3 + c, stride, w, vertical.precision);
                // Single precision, step by step, as the graphs were validated with.
                float f = static_cast<float>(value) / 255.0f;
                f = f - 0.5f;
                f = f * 2.0f;
                planes[c * plane + qint64(row) * kSamModelSide + col] = f;
            }
        }
    }
    return tensor;
}

QByteArray samValidityGrid(const SamPreparedRaster& raster, const SamRaster::Budget& budget)
{
    QByteArray grid(qint64(kSamMaskSide) * kSamMaskSide, '\1');
    const qint64 X = raster.width;
    const qint64 Y = raster.height;
    if (raster.validPixelCount == X * Y)
        return grid;
    const char* valid = raster.validity.constData();
    for (qint64 gy = 0; gy < kSamMaskSide; ++gy) {
        if (gy % 32 == 0)
            budget.check();
        const qint64 rowBegin = gy * Y / kSamMaskSide;
        const qint64 rowEnd = ((gy + 1) * Y + kSamMaskSide - 1) / kSamMaskSide;
        for (qint64 gx = 0; gx < kSamMaskSide; ++gx) {
            const qint64 colBegin = gx * X / kSamMaskSide;
            const qint64 colEnd = ((gx + 1) * X + kSamMaskSide - 1) / kSamMaskSide;
            bool allValid = true;
            for (qint64 y = rowBegin; y < rowEnd && allValid; ++y) {
                for (qint64 x = colBegin; x < colEnd; ++x) {
                    if (valid[y * X + x] == 0) {
                        allValid = false;
                        break;
                    }
                }
            }
            if (!allValid)
                grid[gy * kSamMaskSide + gx] = 0;
        }
    }
    return grid;
}

} // namespace Vantrel::AI
