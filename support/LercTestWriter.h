#pragma once

// LERC blobs encoded with liblerc's own encoder, and Terrarium PNG tiles, for
// the globe elevation tests, fuzz seeds and benchmarks.
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

namespace LercTestWriter {

// liblerc's data type codes.
enum class SampleType : unsigned int { Int8 = 0, UInt8 = 1, Int16 = 2, UInt16 = 3, Int32 = 4, UInt32 = 5, Float = 6, Double = 7 };

struct Grid {
    int columns = 256;
    int rows = 256;
    int bands = 1;
    int valuesPerPixel = 1;
    SampleType type = SampleType::Float;
    // Row by row, band after band, valuesPerPixel values per sample.
    std::vector<double> values;
    // One byte per sample (0 = invalid) shared by all bands; empty = all valid.
    std::vector<std::uint8_t> mask;
    double maxError = 0.0;
};

// A single-band grid filled from height(column, row).
Grid grid(int columns, int rows, const std::function<double(int, int)>& height,
    SampleType type = SampleType::Float);

// Encodes the grid; an empty result means the encoder refused it.
QByteArray encode(const Grid& grid);

// The blob with its Fletcher-32 checksum recomputed, so that bytes changed
// after the checksum field reach the decoder instead of being refused at once.
// Blobs too short to carry a checksum come back unchanged.
QByteArray withFreshChecksum(QByteArray blob);

// A 256 x 256 Terrarium tile of height(column, row) written as PNG.
QByteArray terrariumPng(const std::function<double(int, int)>& height);

} // namespace LercTestWriter
