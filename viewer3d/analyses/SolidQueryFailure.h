#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Vantrel3D {

enum class SolidQueryFailureKind : std::int32_t {
    // An input solid is not a valid solid.
    Geometry = 0,
    // The worker exhausted its calculation budget.
    Budget = 1,
};

// A solid-relation worker's classified failure, tied to the inputs it
// answers. Fields in this order.
struct SolidQueryFailure {
    SolidQueryFailureKind kind = SolidQueryFailureKind::Geometry;
    // The input at fault (0 first, 1 second); Geometry only.
    std::optional<int> operand;
    // One of the ten reason codes; Geometry only.
    QString reason;
};

// The failure report ("failure.json") a worker wrote for `inputs` (the
// snapshot bytes it was given, one or two, in order), or none when the
// report is oversized, malformed, foreign or answers other inputs. Never
// throws for bad input.
VANTREL_VIEWER3D_EXPORT std::optional<SolidQueryFailure> parseSolidQueryFailure(
    const QByteArray& report, const QList<QByteArray>& inputs);

namespace solid_detail {

// The user-facing message of a failure report; empty when it is not a valid
// failure record for `inputs`.
QString solidQueryFailureText(const QByteArray& report, const QList<QByteArray>& inputs);

// The same for the report file at `path`: read only when it is a regular
// file and no link, at most 65,537 bytes; empty otherwise.
QString readSolidQueryFailureText(const QString& path, const QList<QByteArray>& inputs);

// What a solid-relation worker reports when its process ended without a
// result or a failure report for its own inputs.
QString solidQueryGenericFailure();

} // namespace solid_detail

} // namespace Vantrel3D
