#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace Vantrel::Core::Spatial {

// Grants the bytes an index build is about to hold. The returned lease is
// kept exactly as long as that memory; a null lease refuses the request.
using BuildAdmissionFunction = std::function<std::shared_ptr<void>(quint64)>;

namespace Detail {

// Asks for `bytes` and throws std::runtime_error(refusal) when refused.
std::shared_ptr<void> requestAdmission(const BuildAdmissionFunction& admission, quint64 bytes,
                                       const char* refusal);

} // namespace Detail

} // namespace Vantrel::Core::Spatial
