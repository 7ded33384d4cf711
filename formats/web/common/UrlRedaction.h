#pragma once

#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Web {

// The URL as it may appear in logs and messages: user name and password
// removed, and the values of secret-bearing query keys (key, apikey, api_key,
// access_token, token, sig, signature, password; any case) replaced by "***".
// Requests always use the real URL. Also used by the viewer's tile logs.
VANTREL_FORMATS_EXPORT QString redactedUrl(const QString& url);

} // namespace Vantrel::Formats::Web
