#pragma once

#include "vantrel.core_export.h"

#include <atomic>
#include <memory>

namespace Vantrel::Core::Operations {

class OperationCancellationSource;

// Read side of a cancellation flag. Copies share the flag; a default-constructed
// token owns a flag that nobody can set.
class VANTREL_CORE_EXPORT OperationCancellationToken
{
public:
    OperationCancellationToken();

    // False for a moved-from token.
    bool isCancellationRequested() const noexcept;

private:
    friend class OperationCancellationSource;
    explicit OperationCancellationToken(std::shared_ptr<std::atomic<bool>> flag) noexcept;

    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace Vantrel::Core::Operations
