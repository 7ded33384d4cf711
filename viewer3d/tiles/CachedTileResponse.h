#pragma once

#include <QByteArray>
#include <QUrl>

namespace Vantrel3D {

// A downloaded body and the URL that finally served it.
struct CachedTileResponse {
    QByteArray payload;
    QUrl finalUrl;
};

} // namespace Vantrel3D
