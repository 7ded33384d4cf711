#include "viewer3d/models/LasVlrReading.h"

#include <cstring>
#include <stdexcept>

namespace Vantrel3D {
namespace {

std::uint16_t u16(const QByteArray& bytes, qsizetype at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 2);
    return value;
}

QByteArray upToNul(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// EPSG code from the GeoKeyDirectory: projected when set, else geographic.
int geoKeyCode(const QByteArray& payload)
{
    if (payload.size() < 8 || u16(payload, 0) != 1)
        return 0;
    const qsizetype keys = u16(payload, 6);
    if (payload.size() < 8 + 8 * keys)
        return 0;
    int geographic = 0;
    int projected = 0;
    for (qsizetype k = 0; k < keys; ++k) {
        const qsizetype at = 8 + 8 * k;
        if (u16(payload, at + 2) != 0 || u16(payload, at + 4) != 1)
            continue;
        if (u16(payload, at) == 2048)
            geographic = u16(payload, at + 6);
        else if (u16(payload, at) == 3072)
            projected = u16(payload, at + 6);
    }
    return projected != 0 ? projected : geographic;
}

} // namespace

void readLasVlr(const QByteArray& header, const QByteArray& payload, std::uint64_t payloadOffset,
                LasVlrContext& context, LasPointCloud& cloud)
{
    const QByteArray user = upToNul(header.mid(2, 16)).trimmed();
    const std::uint16_t record = u16(header, 18);
    if (user == "laszip encoded" && record == 22204) {
        if (context.hasLaszipRecord)
            throw std::runtime_error("Duplicate LASzip VLR.");
        context.hasLaszipRecord = true;
        context.laszipRecord = payload;
    } else if (user == "copc" && record == 1) {
        if (context.hasCopcInfo || payloadOffset != 429 || context.headerSize != 375 || cloud.versionMinor != 4
            || cloud.pointFormat < 6 || !context.compressed)
            throw std::runtime_error("Invalid COPC info placement/format.");
        context.hasCopcInfo = true;
        context.copcInfo = payload;
        cloud.copc = true;
    } else if (user == "copc" && record == 1000) {
        context.hierarchyRanges.emplace_back(payloadOffset, static_cast<std::uint64_t>(payload.size()));
    } else if (user == "LASF_Projection" && record == 2112) {
        cloud.crs = QString::fromUtf8(upToNul(payload));
    } else if (user == "LASF_Projection" && record == 34735) {
        context.geoTiffKeys = true;
        const int code = geoKeyCode(payload);
        if (cloud.crs.isEmpty() && code >= 1 && code < 32767)
            cloud.crs = QStringLiteral("EPSG:%1").arg(code);
    }
}

} // namespace Vantrel3D
