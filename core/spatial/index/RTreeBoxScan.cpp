#include "core/spatial/index/RTreeBoxScan.h"

#if defined(__x86_64__) || defined(__i386__)
#define VANTREL_BOX_SCAN_X86 1
#include <immintrin.h>
#endif

namespace Vantrel::Core::Spatial::RTree {

namespace {

using ScanFunction = int (*)(const double*, const double*, const double*, const double*, qsizetype,
                             const double*, quint16*);

// Branch-free: the index is always written and kept only when the box meets.
inline int scanTail(const double* xMin, const double* yMin, const double* xMax, const double* yMax,
                    qsizetype begin, qsizetype count, const double* query, quint16* hits, int found)
{
    for (qsizetype i = begin; i < count; ++i) {
        hits[found] = quint16(i);
        found += int((xMax[i] >= query[0]) & (xMin[i] <= query[2]) & (yMax[i] >= query[1])
                     & (yMin[i] <= query[3]));
    }
    return found;
}

int scanScalar(const double* xMin, const double* yMin, const double* xMax, const double* yMax,
               qsizetype count, const double* query, quint16* hits)
{
    return scanTail(xMin, yMin, xMax, yMax, 0, count, query, hits, 0);
}

#ifdef VANTREL_BOX_SCAN_X86

// The second axis is read only for blocks where some box meets the query
// on the first, which halves the memory traffic of a mostly-missing scan.
__attribute__((target("avx2,bmi")))
int scanAvx2(const double* xMin, const double* yMin, const double* xMax, const double* yMax, qsizetype count,
             const double* query, quint16* hits)
{
    const __m256d qxMin = _mm256_set1_pd(query[0]);
    const __m256d qyMin = _mm256_set1_pd(query[1]);
    const __m256d qxMax = _mm256_set1_pd(query[2]);
    const __m256d qyMax = _mm256_set1_pd(query[3]);
    int found = 0;
    qsizetype i = 0;
    for (; i + 16 <= count; i += 16) {
        unsigned mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m256d pass = _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(xMax + i + 4 * k), qxMin, _CMP_GE_OQ),
                                               _mm256_cmp_pd(_mm256_loadu_pd(xMin + i + 4 * k), qxMax, _CMP_LE_OQ));
            mask |= unsigned(_mm256_movemask_pd(pass)) << (4 * k);
        }
        if (!mask)
            continue;
        unsigned yMask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m256d pass = _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(yMax + i + 4 * k), qyMin, _CMP_GE_OQ),
                                               _mm256_cmp_pd(_mm256_loadu_pd(yMin + i + 4 * k), qyMax, _CMP_LE_OQ));
            yMask |= unsigned(_mm256_movemask_pd(pass)) << (4 * k);
        }
        mask &= yMask;
        while (mask) {
            hits[found++] = quint16(i + _tzcnt_u32(mask));
            mask &= mask - 1;
        }
    }
    return scanTail(xMin, yMin, xMax, yMax, i, count, query, hits, found);
}

__attribute__((target("avx512f,bmi")))
int scanAvx512(const double* xMin, const double* yMin, const double* xMax, const double* yMax, qsizetype count,
               const double* query, quint16* hits)
{
    const __m512d qxMin = _mm512_set1_pd(query[0]);
    const __m512d qyMin = _mm512_set1_pd(query[1]);
    const __m512d qxMax = _mm512_set1_pd(query[2]);
    const __m512d qyMax = _mm512_set1_pd(query[3]);
    int found = 0;
    qsizetype i = 0;
    for (; i + 32 <= count; i += 32) {
        __mmask8 part[4];
        for (int k = 0; k < 4; ++k) {
            const __mmask8 m = _mm512_cmp_pd_mask(_mm512_loadu_pd(xMax + i + 8 * k), qxMin, _CMP_GE_OQ);
            part[k] = _mm512_mask_cmp_pd_mask(m, _mm512_loadu_pd(xMin + i + 8 * k), qxMax, _CMP_LE_OQ);
        }
        if (!(part[0] | part[1] | part[2] | part[3]))
            continue;
        for (int k = 0; k < 4; ++k) {
            const __mmask8 m = _mm512_mask_cmp_pd_mask(part[k], _mm512_loadu_pd(yMax + i + 8 * k), qyMin, _CMP_GE_OQ);
            part[k] = _mm512_mask_cmp_pd_mask(m, _mm512_loadu_pd(yMin + i + 8 * k), qyMax, _CMP_LE_OQ);
        }
        unsigned mask = unsigned(part[0]) | unsigned(part[1]) << 8 | unsigned(part[2]) << 16 | unsigned(part[3]) << 24;
        while (mask) {
            hits[found++] = quint16(i + _tzcnt_u32(mask));
            mask &= mask - 1;
        }
    }
    return scanTail(xMin, yMin, xMax, yMax, i, count, query, hits, found);
}

#endif

ScanFunction kernelFunction(RTreeBoxScan::Kernel kernel)
{
#ifdef VANTREL_BOX_SCAN_X86
    __builtin_cpu_init();
    const bool bmi = __builtin_cpu_supports("bmi");
    if (kernel == RTreeBoxScan::Kernel::Avx512 && bmi && __builtin_cpu_supports("avx512f"))
        return scanAvx512;
    if (kernel == RTreeBoxScan::Kernel::Avx2 && bmi && __builtin_cpu_supports("avx2"))
        return scanAvx2;
#endif
    if (kernel == RTreeBoxScan::Kernel::Scalar)
        return scanScalar;
    return nullptr;
}

ScanFunction chooseScan()
{
    for (RTreeBoxScan::Kernel kernel : {RTreeBoxScan::Kernel::Avx512, RTreeBoxScan::Kernel::Avx2}) {
        if (ScanFunction function = kernelFunction(kernel))
            return function;
    }
    return scanScalar;
}

} // namespace

bool RTreeBoxScan::isSupported(Kernel kernel)
{
    return kernelFunction(kernel) != nullptr;
}

int RTreeBoxScan::scanWith(Kernel kernel, const double* xMin, const double* yMin, const double* xMax,
                           const double* yMax, qsizetype count, const double query[4], quint16* hits)
{
    return kernelFunction(kernel)(xMin, yMin, xMax, yMax, count, query, hits);
}

int RTreeBoxScan::scan(const double* xMin, const double* yMin, const double* xMax, const double* yMax,
                       qsizetype count, const double query[4], quint16* hits)
{
    static const ScanFunction function = chooseScan();
    return function(xMin, yMin, xMax, yMax, count, query, hits);
}

} // namespace Vantrel::Core::Spatial::RTree
