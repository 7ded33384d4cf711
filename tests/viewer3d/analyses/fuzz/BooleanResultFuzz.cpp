#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// Two fixed expectations (a union and a difference of two 12-triangle
// operands with features) so that the seeds reach the deep checks.
BooleanResultExpectation booleanFuzzExpectation(const char* operation)
{
    BooleanResultExpectation expectation;
    expectation.operation = QString::fromLatin1(operation);
    expectation.origin = {1001.25, -2002.5, 35.125};
    expectation.sources[0].sha256 = QString(64, QLatin1Char('a'));
    expectation.sources[1].sha256 = QString(64, QLatin1Char('b'));
    for (BooleanSourceExpectation& source : expectation.sources) {
        source.count = 12;
        for (int t = 0; t < 12; ++t)
            source.features.emplace_back(QStringLiteral("layer"), QStringLiteral("F%1").arg(t % 2));
    }
    return expectation;
}

} // namespace

// A refusal is std::runtime_error (the checks) or std::invalid_argument (the
// surface validation); anything else escaping is a fault. An accepted result
// must hold what the checks promise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const char* operation : {"union", "difference"}) {
        ValidatedBooleanResult result;
        try {
            result = readValidatedBooleanResult(bytes, booleanFuzzExpectation(operation), {});
        } catch (const std::runtime_error&) {
            continue;
        } catch (const std::invalid_argument&) {
            continue;
        }
        if (result.provenance.size() != result.geometry.triangles.size() || result.geometry.positions.size() > 30000
            || (result.empty && !result.geometry.triangles.empty()) || (!result.empty && !(result.volumeCubicMetres > 0.0)))
            std::abort();
        for (const auto& triangle : result.geometry.triangles) {
            for (const std::uint64_t index : triangle) {
                if (index >= result.geometry.positions.size())
                    std::abort();
            }
        }
    }
    return 0;
}
