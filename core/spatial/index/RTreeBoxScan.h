#pragma once

#include <QtGlobal>

namespace Vantrel::Core::Spatial::RTree {

// Scans four parallel coordinate arrays for boxes that meet a query box
// (closed test, a NaN bound never matches), using the widest vector unit
// the processor offers. Results and their order do not depend on it. The
// test is symmetric in the axes: passing the y arrays (and query bounds) as
// x tests that axis first, which pays when it rejects more boxes.
class RTreeBoxScan {
public:
    // Vector units the scan can use; `scan` picks the widest one present.
    enum class Kernel { Scalar, Avx2, Avx512 };

    // Largest count one call accepts.
    static constexpr qsizetype BlockSize = 512;

    // Writes the indexes (0-based, ascending) of the boxes among the first
    // `count` (at most BlockSize) that meet the query to `hits` and returns
    // how many there are. `query` holds xMin, yMin, xMax, yMax.
    static int scan(const double* xMin, const double* yMin, const double* xMax, const double* yMax,
                    qsizetype count, const double query[4], quint16* hits);

    // The same with a chosen kernel, which must be supported.
    static int scanWith(Kernel kernel, const double* xMin, const double* yMin, const double* xMax,
                        const double* yMax, qsizetype count, const double query[4], quint16* hits);
    static bool isSupported(Kernel kernel);
};

} // namespace Vantrel::Core::Spatial::RTree
