#include "viewer3d/imagery/ImagerySha256.h"

#include <QCryptographicHash>

namespace Vantrel3D {

QByteArray imagerySha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace Vantrel3D
