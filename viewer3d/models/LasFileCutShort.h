#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace Vantrel3D {

// The failure of a LAS/LAZ/COPC file that ends before what its header
// describes (a cut copy or an unfinished download): said as such, rather
// than as a bad offset or a metadata limit.
inline std::runtime_error lasFileCutShort(std::uint64_t fileSize, std::uint64_t described)
{
    return std::runtime_error(QStringLiteral("Point cloud file is shorter than its header says: it has %1 bytes, its "
                                             "header describes at least %2; it may be cut off or incompletely copied.")
                                  .arg(fileSize)
                                  .arg(described)
                                  .toStdString());
}

} // namespace Vantrel3D
