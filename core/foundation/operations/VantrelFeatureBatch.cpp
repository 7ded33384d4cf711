#include "core/foundation/operations/VantrelFeatureBatch.h"

#include "core/foundation/operations/FeatureBatch.h"
#include "core/foundation/operations/FeatureBatchJson.h"
#include "core/foundation/operations/InteropText.h"

#include <exception>
#include <memory>

using Vantrel::Core::Operations::FeatureBatch;
using Vantrel::Core::Operations::FeatureBatchJson;

namespace {

struct FeatureBatchFamily;
using LastError = Vantrel::Core::Interop::InteropLastError<FeatureBatchFamily>;

const FeatureBatch* fromHandle(const VantrelFeatureBatch* handle)
{
    return reinterpret_cast<const FeatureBatch*>(handle);
}

} // namespace

extern "C" {

VantrelFeatureBatch* VantrelFeatureBatch_FromJson(const wchar_t* json)
{
    LastError::clear();
    try {
        auto batch = std::make_unique<FeatureBatch>(
            FeatureBatchJson::fromJson(Vantrel::Core::Interop::textFromWide(json)));
        return reinterpret_cast<VantrelFeatureBatch*>(batch.release());
    } catch (const std::exception& error) {
        LastError::set(error);
    } catch (...) {
        LastError::set(QStringLiteral("Unexpected FeatureBatch failure."));
    }
    return nullptr;
}

int VantrelFeatureBatch_ToJson(const VantrelFeatureBatch* batch, wchar_t* buffer, int capacity)
{
    try {
        if (!batch) {
            LastError::set(QStringLiteral("FeatureBatch is null"));
            return -1;
        }
        return Vantrel::Core::Interop::copyTextToWide(FeatureBatchJson::toJson(*fromHandle(batch)), buffer,
                                                      capacity);
    } catch (const std::exception& error) {
        LastError::set(error);
    } catch (...) {
        LastError::set(QStringLiteral("Unexpected FeatureBatch failure."));
    }
    return -1;
}

int64_t VantrelFeatureBatch_RowCount(const VantrelFeatureBatch* batch)
{
    return batch ? fromHandle(batch)->rowCount() : -1;
}

void VantrelFeatureBatch_Destroy(VantrelFeatureBatch* batch)
{
    delete reinterpret_cast<FeatureBatch*>(batch);
}

int VantrelFeatureBatch_LastError(wchar_t* buffer, int capacity)
{
    return LastError::copyToNoThrow(buffer, capacity);
}

} // extern "C"
