#include "cloud/access/CloudRangeRequest.h"

namespace Vantrel::Cloud {

CloudRangeRequest::CloudRangeRequest() = default;
CloudRangeRequest::CloudRangeRequest(const CloudRangeRequest& other) = default;
CloudRangeRequest::CloudRangeRequest(CloudRangeRequest&& other) noexcept = default;
CloudRangeRequest& CloudRangeRequest::operator=(const CloudRangeRequest& other) = default;
CloudRangeRequest& CloudRangeRequest::operator=(CloudRangeRequest&& other) noexcept = default;
CloudRangeRequest::~CloudRangeRequest() = default;

} // namespace Vantrel::Cloud
