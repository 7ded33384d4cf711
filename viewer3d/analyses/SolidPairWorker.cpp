#include "viewer3d/analyses/SolidPairWorker.h"

namespace Vantrel3D {

QJsonObject SolidPairWorker::readResult(const QByteArray& bytes, const SolidPairRequest& request)
{
    return solid_detail::verifySolidPairResult(bytes, request.inputs);
}

SolidPairRelationResult SolidPairWorker::readTypedResult(const QByteArray& bytes, const SolidPairRequest& request)
{
    return solid_detail::solidPairRelationFromJson(readResult(bytes, request));
}

} // namespace Vantrel3D
