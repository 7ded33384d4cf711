#include "viewer3d/models/GlbPacking.h"

#include <QtEndian>

#include <stdexcept>

namespace Vantrel3D {

namespace {
void appendU32(QByteArray& out, std::uint64_t value)
{
    char bytes[4];
    qToLittleEndian(static_cast<quint32>(value), bytes);
    out.append(bytes, 4);
}

std::uint64_t padded(qsizetype size)
{
    return (static_cast<std::uint64_t>(size) + 3) / 4 * 4;
}
} // namespace

QByteArray packGlb2(const QByteArray& json, const QByteArray& binary)
{
    const std::uint64_t jsonLength = padded(json.size());
    const std::uint64_t binLength = padded(binary.size());
    const std::uint64_t total = 28 + jsonLength + binLength;
    if (total > 0xFFFFFFFFull)
        throw std::runtime_error("GLB exceeds 4 GiB");
    QByteArray out;
    out.reserve(static_cast<qsizetype>(total));
    out.append("glTF", 4);
    appendU32(out, 2);
    appendU32(out, total);
    appendU32(out, jsonLength);
    appendU32(out, 0x4E4F534Au);
    out.append(json);
    out.append(QByteArray(static_cast<qsizetype>(jsonLength) - json.size(), ' '));
    appendU32(out, binLength);
    appendU32(out, 0x004E4942u);
    out.append(binary);
    out.append(QByteArray(static_cast<qsizetype>(binLength) - binary.size(), '\0'));
    return out;
}

} // namespace Vantrel3D
