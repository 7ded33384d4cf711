#pragma once

#include "core/layers/layers/GisLayerProvider.h"
#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// The provider record each GDAL vector layer holds. Passive: it never
// touches GDAL, and stays closed until its owner opens it.
class VANTREL_FORMATS_EXPORT GdalVectorProvider : public Core::Layers::Providers::GisLayerProvider {
public:
    GdalVectorProvider(QString source, QString name);
    ~GdalVectorProvider() override;

    Core::Layers::Providers::GisLayerProviderType providerType() override;
    QString providerName() override;
    QString source() override;
    bool isOpen() const override;

    void setOpen(bool open);
    void setSource(QString source);

private:
    QString m_source;
    QString m_providerName;
    bool m_open = false;
};

} // namespace Vantrel::Formats::Common::Gdal
