#include "viewer3d/analyses/SolidQueryFailure.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Vantrel3D;

// Two fixed inputs; every report is parsed for both of them and for the
// first alone. A parse never throws, and an accepted record is complete.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray report(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> two {QByteArrayLiteral("solid-failure-fuzz-a"), QByteArrayLiteral("solid-failure-fuzz-b")};
    for (const QList<QByteArray>& inputs : {two, QList<QByteArray> {two.front()}}) {
        const auto failure = parseSolidQueryFailure(report, inputs);
        if (!failure)
            continue;
        if (failure->kind == SolidQueryFailureKind::Budget) {
            if (failure->operand || !failure->reason.isEmpty())
                std::abort();
        } else if (!failure->operand || *failure->operand < 0 || *failure->operand >= inputs.size()
            || failure->reason.isEmpty()) {
            std::abort();
        }
    }
    return 0;
}
