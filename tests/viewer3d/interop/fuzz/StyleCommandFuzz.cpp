// Feeds arbitrary bytes to the style command parser of
// Vantrel3D_UpdateLayerStyling: only its std::invalid_argument texts may come
// out, and a command it accepts is self-consistent.
#include "viewer3d/interop/Vantrel3DStyleCommand.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The C function takes a NUL-terminated text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const Vantrel3D::Interop::StyleCommand command = Vantrel3D::Interop::parseStyleCommand(text.c_str());
        using Vantrel3D::Interop::StyleAction;
        if (command.action == StyleAction::Appearance && command.failure.isEmpty()
            && !(std::isfinite(command.opacity) && command.opacity >= 0.0f && command.opacity <= 1.0f))
            std::abort();
        if (command.action == StyleAction::Unknown && command.failure.isEmpty())
            std::abort();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
