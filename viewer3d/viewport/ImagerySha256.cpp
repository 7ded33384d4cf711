#include "viewer3d/viewport/ImagerySha256.h"

#include <QCryptographicHash>

namespace Vantrel3D {

QByteArray imagerySha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace Vantrel3D
