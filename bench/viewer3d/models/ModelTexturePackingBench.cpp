// Packing sixteen 1024 × 1024 PNG textures into one atlas, against decoding
// the same PNG bytes with QImage alone: the packer's own cost is the ratio.
#include "viewer3d/models/ModelTexturePacking.h"

#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const std::vector<QByteArray>& textures()
{
    static const std::vector<QByteArray> pngs = [] {
        std::vector<QByteArray> out;
        std::mt19937 random(42);
        for (int t = 0; t < 16; ++t) {
            QImage image(1024, 1024, QImage::Format_RGBA8888);
            // Smooth gradients with noise compress like photographs do.
            for (int y = 0; y < 1024; ++y) {
                uchar* line = image.scanLine(y);
                for (int x = 0; x < 1024; ++x) {
                    const int n = static_cast<int>(random() % 16);
                    line[4 * x] = static_cast<uchar>((x / 4 + n + t * 9) & 0xFF);
                    line[4 * x + 1] = static_cast<uchar>((y / 4 + n) & 0xFF);
                    line[4 * x + 2] = static_cast<uchar>(((x + y) / 8 + n) & 0xFF);
                    line[4 * x + 3] = 255;
                }
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            out.push_back(bytes);
        }
        return out;
    }();
    return pngs;
}

void packSixteen(benchmark::State& state)
{
    const auto& pngs = textures();
    Vantrel3D::DetailedModelImportLimits limits;
    limits.maxTextures = 16;
    limits.atlasSize = 4200;
    for (auto _ : state) {
        std::vector<Vantrel3D::SourceStamp> stamps;
        Vantrel3D::ModelTextureAtlasContext context(limits, stamps, QDir());
        for (std::size_t i = 0; i < pngs.size(); ++i) {
            Vantrel3D::ModelTextureReference ref;
            ref.textureIndex = static_cast<std::int64_t>(i);
            ref.hasImage = true;
            ref.bufferView = QByteArrayView(pngs[i]);
            benchmark::DoNotOptimize(Vantrel3D::packModelTexture(context, ref));
        }
    }
}

void qimageDecodeSixteen(benchmark::State& state)
{
    const auto& pngs = textures();
    for (auto _ : state) {
        for (const QByteArray& png : pngs) {
            QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

} // namespace

BENCHMARK(packSixteen)->Unit(benchmark::kMillisecond);
BENCHMARK(qimageDecodeSixteen)->Unit(benchmark::kMillisecond);
