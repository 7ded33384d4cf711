#include "formats/gdal/common/GdalVectorProvider.h"

#include <gtest/gtest.h>

using Vantrel::Core::Layers::Providers::GisLayerProviderType;
using Vantrel::Formats::Common::Gdal::GdalVectorProvider;

TEST(GdalVectorProviderTest, IsAPassiveRecord)
{
    GdalVectorProvider provider(QStringLiteral("/data/a.gpkg"), QStringLiteral("GDAL"));
    EXPECT_EQ(provider.providerType(), GisLayerProviderType::Vector);
    EXPECT_EQ(static_cast<int>(provider.providerType()), 1);
    EXPECT_EQ(provider.providerName(), QStringLiteral("GDAL"));
    EXPECT_EQ(provider.source(), QStringLiteral("/data/a.gpkg"));
    EXPECT_FALSE(provider.isOpen());
    provider.setOpen(true);
    provider.setSource(QStringLiteral("/data/b.gpkg"));
    EXPECT_TRUE(provider.isOpen());
    EXPECT_EQ(provider.source(), QStringLiteral("/data/b.gpkg"));
}
