#pragma once

// Seeded synthetic terrain for the elevation benchmarks: a few octaves of
// value noise over a valley and a ridge, 0 to about 2,400 m, so that LERC and
// PNG see the texture of real mountain tiles rather than a flat plate.
#include <cmath>
#include <cstdint>
#include <vector>

namespace ElevationBench {

class Terrain {
public:
    explicit Terrain(std::uint32_t seed)
    {
        m_lattice.resize(65 * 65);
        std::uint32_t state = seed;
        for (double& v : m_lattice) {
            state = state * 1664525u + 1013904223u;
            v = double(state >> 8) / double(1u << 24);
        }
    }

    // Height in metres at (column, row) of a grid of `size` samples.
    double operator()(int column, int row, int size) const
    {
        const double u = double(column) / size;
        const double v = double(row) / size;
        double h = 1200.0 + 900.0 * std::sin(u * 3.1) * std::cos(v * 2.3);
        double amplitude = 300.0;
        for (int octave = 1; octave <= 32; octave *= 2) {
            h += amplitude * noise(u * octave * 2.0, v * octave * 2.0);
            amplitude *= 0.5;
        }
        return h;
    }

private:
    double noise(double x, double y) const
    {
        const int x0 = int(x) % 64;
        const int y0 = int(y) % 64;
        const double fx = x - std::floor(x);
        const double fy = y - std::floor(y);
        const auto at = [this](int i, int j) { return m_lattice[std::size_t(j) * 65 + i]; };
        const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        return (top * (1 - fy) + bottom * fy) * 2.0 - 1.0;
    }

    std::vector<double> m_lattice;
};

} // namespace ElevationBench
