#pragma once

#include "vantrel.globe_export.h"

#include <stdexcept>
#include <string>

namespace Vantrel3D {

// Thrown when a memory-admission function refuses vertex storage.
class VANTREL_GLOBE_EXPORT VectorGeometryAdmissionError : public std::runtime_error {
public:
    explicit VectorGeometryAdmissionError(const std::string& message);
    ~VectorGeometryAdmissionError() override;
};

} // namespace Vantrel3D
