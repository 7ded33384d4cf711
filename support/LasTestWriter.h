#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace VantrelTest {

// LAS and LAZ files written with LASzip's own writer for the point-cloud
// tests, fuzz seeds and benchmarks. Point values come from a seeded
// generator, so the same arguments give the same records.
struct LasFixture {
    int format = 0;
    std::uint32_t extraBytes = 0;
    std::uint64_t count = 0;
    std::uint32_t chunkSize = 50000;
    std::uint32_t seed = 1;
    // Colours keep their low `colourBits` bits (8: values 0..255, as many
    // writers store them).
    std::uint32_t colourBits = 16;
};

// Writes the fixture compressed (LAZ) or not; returns false on a LASzip error.
bool writeLasFile(const QString& path, const LasFixture& fixture, bool compress);

// Header facts of a LAS/LAZ file needed to open its chunks.
struct LasFileFacts {
    std::uint64_t pointDataOffset = 0;
    std::uint64_t pointCount = 0;
    int format = 0;
    std::uint16_t recordLength = 0;
    QByteArray laszipRecord;
    // Offset of the LASzip record's payload in the file (0 when none).
    std::uint64_t laszipRecordOffset = 0;
};
LasFileFacts readLasFileFacts(const QString& path);

// The raw records of an uncompressed LAS file, in order.
std::vector<QByteArray> readRawRecords(const QString& path);

// Rewrites a LAZ file's chunks as variable-size chunks of the given counts
// (their sum must be the file's point count); returns false on failure.
bool writeVariableChunkLaz(const QString& path, const LasFixture& fixture,
                           const std::vector<std::uint32_t>& chunkCounts);

// A COPC node of a generated file: its voxel key and point count.
struct CopcTestNode {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint32_t count = 0;
    // Points the tables claim when above `count` (the chunk's own count
    // word is patched to match): only the first points can then be read.
    std::uint32_t claimed = 0;
};

// Writes a COPC file: one LAZ chunk per node (format 6..8 points of the
// fixture, in node order), the COPC info record first after the header and
// one hierarchy page listing every node in an EVLR. Returns the chunk
// offsets in node order (empty on failure).
std::vector<std::uint64_t> writeCopcFile(const QString& path, const LasFixture& fixture,
                                         const std::vector<CopcTestNode>& nodes);

// The chunk table bytes (header + arithmetic-coded entries) LASzip writes.
QByteArray encodeChunkTable(const std::vector<std::uint32_t>& counts,
                            const std::vector<std::uint32_t>& byteSizes, bool variable);

} // namespace VantrelTest
