#pragma once

#include <QtGlobal>

#include <vector>

namespace Vantrel3D {

// Pixel kernels shared by the detail imagery reads and the GPU tile
// preparation; RGBA8888 rows, four bytes per pixel. Internal to the library.

// Two neighbouring samples along one axis of an image and the weight of the second.
struct ImageryBilinearTap {
    int first = 0;
    int second = 0;
    double fraction = 0.0;
};

// Tap of the sample position s (pixel centres at integer + 0.5 minus 0.5,
// so at whole numbers), neighbours clamped to 0..length - 1.
ImageryBilinearTap imageryBilinearTap(double s, int length);

// One output row: per column the bilinear mix of rows upper and lower,
// each channel rounded to nearest and clamped to 0..255.
void blendImageryRow(const uchar* upper, const uchar* lower, double fy, const std::vector<ImageryBilinearTap>& columns,
                     uchar* target);

// One row of the next mip level: each channel (a + b + c + d + 2) >> 2 of a
// 2 x 2 block, the second column clamped to the last (odd widths repeat the edge).
void boxFilterImageryRow(const uchar* upper, const uchar* lower, int sourceWidth, uchar* target, int targetWidth);

// count pixels of row from column first on, columns clamped to 0..width - 1.
void copyClampedImageryRow(const uchar* row, int width, int first, int count, uchar* target);

} // namespace Vantrel3D
