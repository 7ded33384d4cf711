#include "viewer3d/imagery/ImageryProviderSession.h"

#include "ImageryJobRasters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string providerSessionLogicError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(ImageryProviderSession, ReuseNeedsRetentionTheSameKeyAndPathWithin2000Ms)
{
    const ImageryJobRasters& rasters = imageryJobRasters();
    ASSERT_TRUE(rasters.failure.isEmpty()) << rasters.failure.toStdString();
    const struct {
        const char* name;
        bool firstRetain;
        bool retain;
        std::uint64_t key;
        QString path;
        std::uint64_t afterMs;
        bool reused;
    } cases[] = {
        {"within the window", true, true, 5, rasters.rgb, 1999, true},
        {"at the same time", true, true, 5, rasters.rgb, 0, true},
        {"at 2000 ms", true, true, 5, rasters.rgb, 2000, false},
        {"later", true, true, 5, rasters.rgb, 60000, false},
        {"without retention now", true, false, 5, rasters.rgb, 10, false},
        {"without retention before", false, true, 5, rasters.rgb, 10, false},
        {"another key", true, true, 6, rasters.rgb, 10, false},
        {"another path", true, true, 5, rasters.rgba, 10, false},
    };
    for (const auto& c : cases) {
        Vantrel3D::GdalImageryProviderSession session;
        EXPECT_EQ(session.retentionMs(), 2000u);
        QString error;
        auto* first = session.beginRead(rasters.rgb, 5, 10000, &error, c.firstRetain);
        ASSERT_NE(first, nullptr) << c.name << error.toStdString();
        EXPECT_FALSE(session.reused()) << c.name;
        EXPECT_TRUE(first->isOpen()) << c.name;
        // The provider's own memory cache stays off: the tile cache is the only cache.
        EXPECT_FALSE(first->memoryTileCacheEnabled()) << c.name;
        session.endRead(false, true, 10000);
        EXPECT_EQ(session.holdsProvider(), c.firstRetain) << c.name;

        auto* second = session.beginRead(c.path, c.key, 10000 + c.afterMs, &error, c.retain);
        ASSERT_NE(second, nullptr) << c.name;
        EXPECT_EQ(session.reused(), c.reused) << c.name;
        EXPECT_EQ(second->source(), c.path) << c.name;
        EXPECT_EQ(session.key(), c.key) << c.name;
        session.endRead(false, true, 10000 + c.afterMs);
    }
}

TEST(ImageryProviderSession, EndingARead)
{
    const ImageryJobRasters& rasters = imageryJobRasters();
    ASSERT_TRUE(rasters.failure.isEmpty()) << rasters.failure.toStdString();
    const struct {
        const char* name;
        bool cancelled;
        bool errorEmpty;
        bool retained;
    } cases[] = {
        {"clean", false, true, true},
        {"cancelled", true, true, false},
        {"failed", false, false, false},
    };
    for (const auto& c : cases) {
        Vantrel3D::GdalImageryProviderSession session;
        ASSERT_NE(session.beginRead(rasters.rgb, 0, 100, nullptr, true), nullptr) << c.name;
        EXPECT_TRUE(session.reading()) << c.name;
        session.endRead(c.cancelled, c.errorEmpty, 200);
        EXPECT_FALSE(session.reading()) << c.name;
        EXPECT_EQ(session.holdsProvider(), c.retained) << c.name;
    }
}

TEST(ImageryProviderSession, Misuse)
{
    const ImageryJobRasters& rasters = imageryJobRasters();
    ASSERT_TRUE(rasters.failure.isEmpty()) << rasters.failure.toStdString();
    Vantrel3D::GdalImageryProviderSession session;
    EXPECT_EQ(providerSessionLogicError([&] { session.endRead(false, true, 0); }), "Provider session is not reading");
    ASSERT_NE(session.beginRead(rasters.rgb, 0, 0, nullptr, false), nullptr);
    EXPECT_EQ(providerSessionLogicError([&] { session.beginRead(rasters.rgb, 0, 0, nullptr, false); }),
              "Provider session already reading");
    // The refused call changed nothing: the read is still open.
    EXPECT_TRUE(session.reading());
    EXPECT_TRUE(session.holdsProvider());
    session.endRead(false, true, 0);
    EXPECT_EQ(providerSessionLogicError([&] { session.endRead(false, true, 0); }), "Provider session is not reading");
}

TEST(ImageryProviderSession, FailedOpen)
{
    const ImageryJobRasters& rasters = imageryJobRasters();
    ASSERT_TRUE(rasters.failure.isEmpty()) << rasters.failure.toStdString();
    Vantrel3D::GdalImageryProviderSession session;
    // An open provider of another path is closed before the failing open.
    ASSERT_NE(session.beginRead(rasters.rgb, 0, 0, nullptr, true), nullptr);
    session.endRead(false, true, 0);
    ASSERT_TRUE(session.holdsProvider());

    QString error;
    EXPECT_EQ(session.beginRead(rasters.missing, 0, 1, &error, true), nullptr);
    EXPECT_EQ(error, QStringLiteral("GDAL could not open raster: %1").arg(rasters.missing));
    EXPECT_FALSE(session.reading());
    EXPECT_FALSE(session.holdsProvider());
    EXPECT_FALSE(session.reused());
    // No read is open, so none may be ended, and the next one may begin.
    EXPECT_EQ(providerSessionLogicError([&] { session.endRead(false, false, 1); }), "Provider session is not reading");
    EXPECT_NE(session.beginRead(rasters.rgb, 0, 2, nullptr, false), nullptr);
    session.endRead(false, true, 2);
    session.close();
    EXPECT_FALSE(session.holdsProvider());
}
