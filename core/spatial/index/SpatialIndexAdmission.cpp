#include "core/spatial/index/SpatialIndexAdmission.h"

#include <stdexcept>

namespace Vantrel::Core::Spatial::Detail {

std::shared_ptr<void> requestAdmission(const BuildAdmissionFunction& admission, quint64 bytes,
                                       const char* refusal)
{
    std::shared_ptr<void> lease = admission(bytes);
    if (!lease)
        throw std::runtime_error(refusal);
    return lease;
}

} // namespace Vantrel::Core::Spatial::Detail
