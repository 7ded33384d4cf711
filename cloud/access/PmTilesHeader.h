#pragma once

#include "cloud/access/PmTilesProbeResult.h"

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QtGlobal>

namespace Vantrel::Cloud {

// The 127-byte PMTiles version 3 header (little-endian). Reads only the header: no
// directory or size found in it is ever used to allocate anything.
class VANTREL_CLOUD_EXPORT PmTilesHeader
{
public:
    static constexpr int Size = 127;

    // Fills specificationVersion, headerValid and, for a version 3 header, the sections,
    // zooms and tile type, then applies the section test against the effective length.
    static void apply(const QByteArray& header, qint64 effectiveLength, PmTilesProbeResult& result);

    static QString tileKind(int tileType);
};

} // namespace Vantrel::Cloud
