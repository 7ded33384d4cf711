#pragma once

#include "core/foundation/operations/OperationCancellationToken.h"

#include "vantrel.core_export.h"

#include <atomic>
#include <memory>

namespace Vantrel::Core::Operations {

// Write side of a cancellation flag: the caller of an operation keeps the source
// and hands token() to the operation. Copies share the flag.
class VANTREL_CORE_EXPORT OperationCancellationSource
{
public:
    OperationCancellationSource();

    // Sets the flag for good; safe from any thread. Does nothing on a moved-from source.
    void cancel() noexcept;

    OperationCancellationToken token() const;

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace Vantrel::Core::Operations
