#include "cloud/access/CloudRangeResponse.h"

namespace Vantrel::Cloud {

CloudRangeResponse::CloudRangeResponse() = default;
CloudRangeResponse::CloudRangeResponse(const CloudRangeResponse& other) = default;
CloudRangeResponse::CloudRangeResponse(CloudRangeResponse&& other) noexcept = default;
CloudRangeResponse& CloudRangeResponse::operator=(const CloudRangeResponse& other) = default;
CloudRangeResponse& CloudRangeResponse::operator=(CloudRangeResponse&& other) noexcept = default;
CloudRangeResponse::~CloudRangeResponse() = default;

} // namespace Vantrel::Cloud
