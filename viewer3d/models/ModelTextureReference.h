#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace Vantrel3D {

// A material's reference to one glTF texture, as the parser hands it over.
// textureIndex is the texture's identity in the document (negative: none).
struct ModelTextureReference {
    std::int64_t textureIndex = -1;
    bool hasImage = false;
    // The image's buffer-view bytes inside its loaded buffer; wins over uri.
    std::optional<QByteArrayView> bufferView;
    // The image's "uri" as UTF-8 text.
    std::optional<QByteArray> uri;
    std::int64_t texCoord = 0;
    bool hasTransform = false;
};

} // namespace Vantrel3D
