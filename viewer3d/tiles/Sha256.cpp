#include "viewer3d/tiles/Sha256.h"

#include <openssl/sha.h>

namespace Vantrel3D {

QByteArray sha256Digest(QByteArrayView data)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), std::size_t(data.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

QString sha256Hex(QByteArrayView data)
{
    return QString::fromLatin1(sha256Digest(data).toHex());
}

} // namespace Vantrel3D
