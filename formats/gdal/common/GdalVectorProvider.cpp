#include "formats/gdal/common/GdalVectorProvider.h"

#include <utility>

namespace Vantrel::Formats::Common::Gdal {

GdalVectorProvider::GdalVectorProvider(QString source, QString name)
    : m_source(std::move(source))
    , m_providerName(std::move(name))
{
}

GdalVectorProvider::~GdalVectorProvider() = default;

Core::Layers::Providers::GisLayerProviderType GdalVectorProvider::providerType()
{
    return Core::Layers::Providers::GisLayerProviderType::Vector;
}

QString GdalVectorProvider::providerName()
{
    return m_providerName;
}

QString GdalVectorProvider::source()
{
    return m_source;
}

bool GdalVectorProvider::isOpen() const
{
    return m_open;
}

void GdalVectorProvider::setOpen(bool open)
{
    m_open = open;
}

void GdalVectorProvider::setSource(QString source)
{
    m_source = std::move(source);
}

} // namespace Vantrel::Formats::Common::Gdal
