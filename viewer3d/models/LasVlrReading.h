#pragma once

#include "viewer3d/models/LasPointCloud.h"

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace Vantrel3D {

// What the VLR and EVLR walks of one LAS read collect.
struct LasVlrContext {
    // Header facts the COPC info placement rule needs.
    std::uint16_t headerSize = 0;
    bool compressed = false;

    bool hasLaszipRecord = false;
    QByteArray laszipRecord;
    bool hasCopcInfo = false;
    QByteArray copcInfo;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> hierarchyRanges;
    bool geoTiffKeys = false;
};

// Interprets one VLR or EVLR (its header bytes, payload and the payload's
// file offset): the LASzip record, COPC info and hierarchy, WKT and GeoTIFF
// keys; every other record is ignored.
void readLasVlr(const QByteArray& header, const QByteArray& payload, std::uint64_t payloadOffset,
                LasVlrContext& context, LasPointCloud& cloud);

} // namespace Vantrel3D
