#include "cloud/access/CloudCacheOptions.h"

namespace Vantrel::Cloud {

CloudCacheOptions::CloudCacheOptions() = default;
CloudCacheOptions::CloudCacheOptions(const CloudCacheOptions& other) = default;
CloudCacheOptions::CloudCacheOptions(CloudCacheOptions&& other) noexcept = default;
CloudCacheOptions& CloudCacheOptions::operator=(const CloudCacheOptions& other) = default;
CloudCacheOptions& CloudCacheOptions::operator=(CloudCacheOptions&& other) noexcept = default;
CloudCacheOptions::~CloudCacheOptions() = default;

} // namespace Vantrel::Cloud
