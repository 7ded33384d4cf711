#pragma once

// A refusal of the globe C functions: its message becomes the last error and
// its status the result.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Vantrel3D::GlobeRuntime::Interop {

class GlobeInteropFailure : public std::runtime_error {
public:
    GlobeInteropFailure(std::int32_t status, const std::string& message)
        : std::runtime_error(message), code(status)
    {
    }
    std::int32_t status() const noexcept { return code; }

private:
    std::int32_t code;
};

} // namespace Vantrel3D::GlobeRuntime::Interop
