#pragma once

#include "formats/gdal/raster/GdalRasterProvider.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {

// The open imagery raster of one job, and whether the next job may reuse it:
// only when that job asks for retention with the same path and key within
// retentionMs of the last read. Used from one thread at a time (the stream's
// pool thread) between beginRead and endRead; not locked.
template <typename Provider, typename Path>
class ImageryProviderSession {
public:
    static constexpr std::uint64_t kRetentionMs = 2000;

    ImageryProviderSession() = default;
    ImageryProviderSession(const ImageryProviderSession&) = delete;
    ImageryProviderSession& operator=(const ImageryProviderSession&) = delete;

    // The provider to read through, or null when the raster cannot be opened
    // (the reason in errorOut, and no read is open). Throws std::logic_error
    // "Provider session already reading".
    Provider* beginRead(const Path& path, std::uint64_t key, std::uint64_t nowMs, QString* errorOut, bool retain)
    {
        if (m_reading)
            throw std::logic_error("Provider session already reading");
        const bool sameKey = key == m_key && retain;
        if (m_provider && (!sameKey || !(nowMs >= m_lastUsedMs && nowMs - m_lastUsedMs < m_retentionMs)))
            close();
        if (m_path && *m_path != path)
            close();
        m_reused = m_provider != nullptr;
        if (!m_provider) {
            std::unique_ptr<Provider> provider;
            {
                // Construction registers GDAL's drivers.
                const std::lock_guard<std::mutex> lock(gdalRegistrationMutex());
                provider = std::make_unique<Provider>();
            }
            provider->setMemoryTileCacheEnabled(false);
            if (!provider->open(path, errorOut))
                return nullptr;
            m_provider = std::move(provider);
            m_path = path;
            m_key = key;
        }
        m_reading = true;
        m_retain = retain;
        return m_provider.get();
    }

    // Throws std::logic_error "Provider session is not reading".
    void endRead(bool cancelled, bool errorEmpty, std::uint64_t nowMs)
    {
        if (!m_reading)
            throw std::logic_error("Provider session is not reading");
        m_reading = false;
        m_lastUsedMs = nowMs;
        if (!(errorEmpty && !cancelled && m_retain))
            close();
    }

    void close()
    {
        m_provider.reset();
        m_path.reset();
        m_reused = false;
    }

    bool holdsProvider() const { return m_provider != nullptr; }
    bool reading() const { return m_reading; }
    bool reused() const { return m_reused; }
    std::uint64_t key() const { return m_key; }
    std::uint64_t retentionMs() const { return m_retentionMs; }

private:
    std::unique_ptr<Provider> m_provider;
    std::optional<Path> m_path;
    std::uint64_t m_key = 0;
    std::uint64_t m_lastUsedMs = 0;
    std::uint64_t m_retentionMs = kRetentionMs;
    bool m_reading = false;
    bool m_retain = false;
    bool m_reused = false;
};

using GdalImageryProviderSession = ImageryProviderSession<Vantrel::Formats::Common::Gdal::GdalRasterProvider, QString>;

} // namespace Vantrel3D
