#pragma once

class GDALDataset;

namespace Vantrel::Formats::Common::Gdal {

// A native dataset transaction (GeoPackage, SQLite ...) around a batch of
// feature writes: many times faster than one implicit transaction per
// feature, and a failed batch leaves no half-written table. Drivers without
// native transactions write as before. Rolls back unless committed.
class GdalTransaction {
public:
    explicit GdalTransaction(GDALDataset* dataset);
    ~GdalTransaction();
    GdalTransaction(const GdalTransaction&) = delete;
    GdalTransaction& operator=(const GdalTransaction&) = delete;

    bool isActive() const { return m_active; }
    // True when the batch is stored (also when no transaction was started).
    bool commit();

private:
    GDALDataset* m_dataset = nullptr;
    bool m_active = false;
};

} // namespace Vantrel::Formats::Common::Gdal
