#pragma once

#include "core/foundation/operations/FeatureBatch.h"

#include <QString>

namespace Vantrel::Core::Operations {

// The JSON form of a feature batch used by the VantrelFeatureBatch_* functions:
// {"columns":[{"name","type","nullable","logicalType","values"}...],"crs","geometryColumn"}.
class FeatureBatchJson
{
public:
    FeatureBatchJson() = delete;

    // Text that is not a JSON object reads as an empty object; missing or mistyped
    // members take their defaults. Throws the batch constructor's validation errors.
    static FeatureBatch fromJson(const QString& json);

    // Compact JSON, object keys in ascending order.
    static QString toJson(const FeatureBatch& batch);
};

} // namespace Vantrel::Core::Operations
