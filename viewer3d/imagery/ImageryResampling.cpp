#include "viewer3d/imagery/ImageryResampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantrel3D {

ImageryBilinearTap imageryBilinearTap(double s, int length)
{
    const double floored = std::floor(s);
    ImageryBilinearTap tap;
    tap.fraction = s - floored;
    const double last = length - 1;
    tap.first = static_cast<int>(std::clamp(floored, 0.0, last));
    tap.second = static_cast<int>(std::clamp(floored + 1.0, 0.0, last));
    return tap;
}

void blendImageryRow(const uchar* upper, const uchar* lower, double fy, const std::vector<ImageryBilinearTap>& columns,
                     uchar* target)
{
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const ImageryBilinearTap& tap = columns[c];
        const double fx = tap.fraction;
        for (int channel = 0; channel < 4; ++channel) {
            const double p00 = upper[tap.first * 4 + channel];
            const double p01 = upper[tap.second * 4 + channel];
            const double p10 = lower[tap.first * 4 + channel];
            const double p11 = lower[tap.second * 4 + channel];
            const long value =
                std::lround((p00 * (1.0 - fx) + p01 * fx) * (1.0 - fy) + (p10 * (1.0 - fx) + p11 * fx) * fy);
            target[c * 4 + channel] = static_cast<uchar>(std::clamp(value, 0l, 255l));
        }
    }
}

void boxFilterImageryRow(const uchar* upper, const uchar* lower, int sourceWidth, uchar* target, int targetWidth)
{
    for (int x = 0; x < targetWidth; ++x) {
        const int left = 2 * x * 4;
        const int right = std::min(2 * x + 1, sourceWidth - 1) * 4;
        for (int channel = 0; channel < 4; ++channel) {
            const unsigned sum = upper[left + channel] + upper[right + channel] + lower[left + channel]
                + lower[right + channel] + 2u;
            target[x * 4 + channel] = static_cast<uchar>(sum >> 2);
        }
    }
}

void copyClampedImageryRow(const uchar* row, int width, int first, int count, uchar* target)
{
    int c = 0;
    for (; c < count && first + c < 0; ++c)
        std::memcpy(target + c * 4, row, 4);
    const int inside = std::max(0, std::min(count, width - first) - c);
    if (inside > 0) {
        std::memcpy(target + c * 4, row + static_cast<std::size_t>(first + c) * 4, static_cast<std::size_t>(inside) * 4);
        c += inside;
    }
    for (; c < count; ++c)
        std::memcpy(target + c * 4, row + static_cast<std::size_t>(width - 1) * 4, 4);
}

} // namespace Vantrel3D
