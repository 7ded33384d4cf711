#include "globe/vector/VectorGeometryAdmissionError.h"

namespace Vantrel3D {

VectorGeometryAdmissionError::VectorGeometryAdmissionError(const std::string& message)
    : std::runtime_error(message)
{
}

// Out of line so that the type information lives in this library only.
VectorGeometryAdmissionError::~VectorGeometryAdmissionError() = default;

} // namespace Vantrel3D
