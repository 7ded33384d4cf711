#include "viewer3d/analyses/SolidPointWorker.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

// One fixed request. A refusal is std::runtime_error; an accepted result is
// one of the three location texts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SolidPointRequest request;
    request.solid = QByteArrayLiteral("solid-point-fuzz-solid");
    request.point = {1.5, -0.0, 2.0};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString location;
    try {
        location = SolidPointWorker::readResult(bytes, request);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (location != QLatin1String("inside") && location != QLatin1String("boundary")
        && location != QLatin1String("outside"))
        std::abort();
    return 0;
}
