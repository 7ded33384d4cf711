// Image bytes and data URIs through the texture packer: the first byte picks
// embedded bytes or a data URI (the rest base64-encoded or taken as the URI).
#include "viewer3d/models/ModelTexturePacking.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_model_texture";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    Vantrel3D::DetailedModelImportLimits limits;
    limits.maxTextureSize = 256;
    limits.atlasSize = 512;
    limits.maxTextures = 2;
    std::vector<Vantrel3D::SourceStamp> stamps;
    Vantrel3D::ModelTextureAtlasContext context(limits, stamps, QDir(QStringLiteral("/nonexistent-fuzz-folder")));
    Vantrel3D::ModelTextureReference ref;
    ref.textureIndex = 0;
    ref.hasImage = true;
    switch (data[0] % 3) {
    case 0:
        ref.bufferView = QByteArrayView(rest);
        break;
    case 1:
        ref.uri = "data:image/png;base64," + rest.toBase64();
        break;
    default:
        ref.uri = "data:" + rest;
        break;
    }
    try {
        const QRect rect = Vantrel3D::packModelTexture(context, ref);
        if (!QRect(0, 0, context.atlasSize, context.atlasSize).contains(rect.adjusted(-1, -1, 1, 1)))
            std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
