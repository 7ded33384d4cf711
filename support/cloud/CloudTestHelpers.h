#pragma once

#include "cloud/access/CloudRangeCache.h"

#include <exception>
#include <memory>
#include <string>

namespace Vantrel::Cloud::Testing {

// The message of the exception fn throws (prefixed when of another type), or "no exception".
template <typename Exception, typename Fn>
std::string messageOf(Fn&& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// A cache that never touches the disk.
inline std::shared_ptr<CloudRangeCache> memoryCache()
{
    CloudCacheOptions options;
    options.diskEnabled = false;
    return std::make_shared<CloudRangeCache>(options);
}

} // namespace Vantrel::Cloud::Testing
