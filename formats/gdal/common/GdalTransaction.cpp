#include "formats/gdal/common/GdalTransaction.h"

#include <gdal_priv.h>

namespace Vantrel::Formats::Common::Gdal {

GdalTransaction::GdalTransaction(GDALDataset* dataset)
    : m_dataset(dataset)
{
    if (m_dataset != nullptr && m_dataset->TestCapability(ODsCTransactions))
        m_active = m_dataset->StartTransaction(FALSE) == OGRERR_NONE;
}

GdalTransaction::~GdalTransaction()
{
    if (m_active)
        m_dataset->RollbackTransaction();
}

bool GdalTransaction::commit()
{
    if (!m_active)
        return true;
    m_active = false;
    return m_dataset->CommitTransaction() == OGRERR_NONE;
}

} // namespace Vantrel::Formats::Common::Gdal
