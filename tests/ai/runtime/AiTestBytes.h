#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace Vantrel::AI::Testing {

// Lower-case hex SHA-256 of the bytes, as manifests and registry indexes write it.
inline QString shaOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The bytes of a Float32 tensor as floats.
inline const float* floats(const QByteArray& bytes)
{
    return reinterpret_cast<const float*>(bytes.constData());
}

} // namespace Vantrel::AI::Testing
