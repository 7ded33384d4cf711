#include "cloud/access/CloudResourceMetadata.h"

namespace Vantrel::Cloud {

CloudResourceMetadata::CloudResourceMetadata() = default;
CloudResourceMetadata::CloudResourceMetadata(const CloudResourceMetadata& other) = default;
CloudResourceMetadata::CloudResourceMetadata(CloudResourceMetadata&& other) noexcept = default;
CloudResourceMetadata& CloudResourceMetadata::operator=(const CloudResourceMetadata& other) = default;
CloudResourceMetadata& CloudResourceMetadata::operator=(CloudResourceMetadata&& other) noexcept = default;
CloudResourceMetadata::~CloudResourceMetadata() = default;

} // namespace Vantrel::Cloud
