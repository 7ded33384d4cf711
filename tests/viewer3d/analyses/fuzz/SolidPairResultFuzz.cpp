#include "viewer3d/analyses/SolidPairWorker.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

// One fixed request. A refusal is std::runtime_error; an accepted result
// must satisfy the flag rules in its typed reading.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SolidPairRequest request;
    request.inputs = {QByteArrayLiteral("solid-pair-fuzz-a"), QByteArrayLiteral("solid-pair-fuzz-b")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SolidPairRelationResult result;
    try {
        result = SolidPairWorker::readTypedResult(bytes, request);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!result.intersects)
        std::abort();
    if (result.disjoint && *result.disjoint == *result.intersects)
        std::abort();
    if (result.equals && *result.equals != (*result.contains && *result.within))
        std::abort();
    if (result.intersectionDimension && (*result.intersectionDimension < 0 || *result.intersectionDimension > 3))
        std::abort();
    return 0;
}
