#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "viewer/data/FeatureLocator.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QtEndian>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

// The rows of a feature source's locator table: built from the dataset, or
// the stored rows of an index cache file, read where they lie in the file's
// bytes (held in memory) as they are asked for. A view of a million-row cache decodes the
// rows of its own records, not a million. Read from many threads at once;
// changed only while nobody reads.
class VANTREL_VIEWER_EXPORT FeatureLocatorTable {
public:
    // Bytes of a stored row without a geometry: layer index, FID, sequence,
    // extent, shape type and the has-geometry flag.
    static constexpr qsizetype storedRowBytes = 56;

    qsizetype size() const { return m_mappedRows != nullptr ? m_mappedCount : m_built.size(); }
    bool isEmpty() const { return size() == 0; }
    // Row `row`, 0 <= row < size().
    FeatureLocator at(qsizetype row) const;
    // at(row).extent without the rest of the row.
    Core::Shapes::GisExtent extent(qsizetype row) const;
    // A word for the pair (record `id`, the box stored at `box` as the cache
    // file stores one: four little-endian doubles), keyed by a secret of the
    // process. Summed over the leaf entries of a cache file, it must give
    // boxSum(): every entry then has its row's extent, bound for bound,
    // without a look at each entry's row. Stored rows compare as bytes;
    // built ones (`byValue`) as values, as == compares doubles.
    static quint64 boxWord(qint32 id, const unsigned char* box, bool byValue) { return boxWords()(id, box, byValue); }
    // boxWord with its keys at hand, for a loop over a million boxes.
    class BoxWords {
    public:
        quint64 operator()(qint32 id, const unsigned char* box, bool byValue) const
        {
            // A keyed random word of the id times each bound (each offset by a
            // key of its own): swapping boxes between records, or changing a bound,
            // changes the sum unless the secret words happen to cancel.
            const quint64 r = mixed(m_keys[4] ^ quint64(quint32(id)));
            quint64 h = 0;
            for (int i = 0; i < 4; ++i) {
                quint64 bits = qFromLittleEndian<quint64>(box + 8 * i);
                // == takes -0 for 0.
                if (byValue && (bits << 1) == 0)
                    bits = 0;
                h += (bits + m_keys[std::size_t(i)]) * (r | 1) + (bits ^ (r >> (16 * i)));
                h = (h << 7) | (h >> 57);
            }
            return h;
        }
        static quint64 mixed(quint64 h)
        {
            h ^= h >> 31;
            h *= 0x7fb5d329728ea185ULL;
            h ^= h >> 27;
            h *= 0x81dadef4bc2dd44dULL;
            return h ^ (h >> 33);
        }

    private:
        friend class FeatureLocatorTable;
        std::array<quint64, 5> m_keys{};
    };
    static const BoxWords& boxWords();
    // The sum of boxWord over every row and its extent (bytes for stored
    // rows, values for built ones).
    quint64 boxSum() const;

    // The rows a build appends to; empty while stored rows are in use.
    QList<FeatureLocator>& built() { return m_built; }
    const QList<FeatureLocator>& built() const { return m_built; }

    // Reads one stored row and its has-geometry flag (not the geometry
    // record that follows when the flag is set); false when the bytes end.
    static bool readStoredRow(Core::Spatial::RTree::RTreeSpatialIndex::MappedReader& reader, FeatureLocator& row,
                              qint32& hasGeometry);
    // Whether a row (layer, sequence) may follow the row before it: rows
    // ascend strictly, neither below zero. The first row follows (0, -1).
    static bool followsInOrder(std::int32_t layer, std::int32_t sequence, std::int32_t previousLayer,
                               std::int32_t previousSequence)
    {
        return layer >= 0 && sequence >= 0
            && (layer > previousLayer || (layer == previousLayer && sequence > previousSequence));
    }
    // What the dataset lets a stored row say: a layer among those read, a
    // sequence below its layer's feature count where GDAL knows that count
    // (above 0), and where FIDs are record positions (Shapefiles) a FID from
    // the sequence up to that count. Reading skips deleted records, so such
    // a FID may run ahead of its sequence, never behind it.
    struct RowLimits {
        std::int32_t firstLayer = 0;
        std::int32_t pastLastLayer = std::numeric_limits<std::int32_t>::max();
        // From firstLayer on; 0 or less where unknown.
        std::vector<qint64> featureCounts;
        bool fidIsPosition = false;

        bool admits(std::int32_t layer, qint64 fid, std::int32_t sequence) const
        {
            if (layer < firstLayer || layer >= pastLastLayer)
                return false;
            const std::size_t at = std::size_t(layer - firstLayer);
            const qint64 count = at < featureCounts.size() ? featureCounts[at] : 0;
            if (count > 0 && sequence >= count)
                return false;
            return !fidIsPosition || (fid >= sequence && (count <= 0 || fid < count));
        }
    };
    // Whether the `count` stored rows at `rows` (all within the caller's
    // bytes) have no geometry, have an extent, follow in order and are
    // admitted by `limits`; `extent` becomes the union of their extents.
    // With `boxSum`, the sum of boxWord over the rows goes there too.
    static bool storedRowsValid(const unsigned char* rows, qsizetype count, const RowLimits& limits,
                                Core::Shapes::GisExtent& extent, quint64* boxSum = nullptr);
    // Takes `count` stored rows of `storedRowBytes` each at `rows` instead of
    // built ones; they stay readable while `mapping` (the bytes' owner) is
    // held, which keepMapping may hand over after this call.
    // `boxSum` is storedRowsValid's sum over the same rows.
    void useStoredRows(const unsigned char* rows, qsizetype count, quint64 boxSum);
    void keepMapping(std::shared_ptr<const void> mapping) { m_mapping = std::move(mapping); }
    bool usesStoredRows() const { return m_mappedRows != nullptr; }
    // Whether every stored row read so far was the file's as it was loaded
    // (RTreeFileIndex::intact); built rows always are.
    bool storedRowsIntact() const;

    // No rows; built storage is kept for a rebuild.
    void clear();
    // No rows and no storage.
    void reset();

private:
    QList<FeatureLocator> m_built;
    std::shared_ptr<const void> m_mapping;
    const unsigned char* m_mappedRows = nullptr;
    qsizetype m_mappedCount = 0;
    quint64 m_storedBoxSum = 0;
};

} // namespace Vantrel::Viewer::FeatureSources
