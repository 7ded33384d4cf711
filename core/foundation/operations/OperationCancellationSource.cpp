#include "core/foundation/operations/OperationCancellationSource.h"

namespace Vantrel::Core::Operations {

OperationCancellationSource::OperationCancellationSource()
    : m_flag(std::make_shared<std::atomic<bool>>(false))
{
}

void OperationCancellationSource::cancel() noexcept
{
    if (m_flag)
        m_flag->store(true, std::memory_order_release);
}

OperationCancellationToken OperationCancellationSource::token() const
{
    return OperationCancellationToken(m_flag);
}

} // namespace Vantrel::Core::Operations
