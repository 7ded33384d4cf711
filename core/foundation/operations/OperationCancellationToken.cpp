#include "core/foundation/operations/OperationCancellationToken.h"

#include <utility>

namespace Vantrel::Core::Operations {

OperationCancellationToken::OperationCancellationToken()
    : m_flag(std::make_shared<std::atomic<bool>>(false))
{
}

OperationCancellationToken::OperationCancellationToken(std::shared_ptr<std::atomic<bool>> flag) noexcept
    : m_flag(std::move(flag))
{
}

bool OperationCancellationToken::isCancellationRequested() const noexcept
{
    return m_flag && m_flag->load(std::memory_order_acquire);
}

} // namespace Vantrel::Core::Operations
