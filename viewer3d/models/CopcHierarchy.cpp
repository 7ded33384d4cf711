#include "viewer3d/models/CopcHierarchy.h"

#include "viewer3d/models/LazChunks.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace Vantrel3D {
namespace {

constexpr std::size_t maxPages = 4096;
constexpr std::uint64_t maxPageBytes = 4ull * 1024 * 1024;

template <typename T>
T readLe(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

struct Page {
    std::uint64_t offset;
    std::uint64_t size;
};

bool insideOneRange(const Page& page, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges)
{
    for (const auto& [offset, length] : ranges) {
        if (page.offset >= offset && page.offset - offset <= length && page.size <= length - (page.offset - offset))
            return true;
    }
    return false;
}

} // namespace

std::vector<CopcNode> readCopcHierarchy(QFile& file, const QByteArray& info,
                                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                                        const std::vector<LazChunk>& chunkTable, const std::atomic<bool>& cancel)
{
    if (info.size() != 160 || ranges.empty())
        throw std::runtime_error("Missing COPC info/hierarchy VLR.");
    const char* p = info.constData();
    const double cx = readLe<double>(p), cy = readLe<double>(p + 8), cz = readLe<double>(p + 16);
    const double halfSize = readLe<double>(p + 24), spacing = readLe<double>(p + 32);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz) || !std::isfinite(halfSize)
        || !(halfSize > 0.0) || !std::isfinite(spacing) || !(spacing > 0.0))
        throw std::runtime_error("Invalid COPC center/halfsize/spacing.");
    const double gpsMin = readLe<double>(p + 56), gpsMax = readLe<double>(p + 64);
    if (!std::isfinite(gpsMin) || !std::isfinite(gpsMax) || gpsMax < gpsMin)
        throw std::runtime_error("Invalid COPC GPS time range.");
    for (int i = 0; i < 11; ++i) {
        if (readLe<std::uint64_t>(p + 72 + 8 * i) != 0)
            throw std::runtime_error("Invalid COPC reserved fields.");
    }

    std::unordered_map<std::uint64_t, std::size_t> chunkAt;
    chunkAt.reserve(chunkTable.size());
    for (std::size_t i = 0; i < chunkTable.size(); ++i)
        chunkAt.emplace(chunkTable[i].offset, i);
    std::vector<Page> waiting{{readLe<std::uint64_t>(p + 40), readLe<std::uint64_t>(p + 48)}};
    std::set<std::uint64_t> pagesRead;
    std::vector<bool> claimed(chunkTable.size(), false);
    std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> keys;
    std::uint64_t pageBytes = 0;
    std::vector<CopcNode> nodes;

    while (!waiting.empty()) {
        const Page page = waiting.back();
        waiting.pop_back();
        if (cancel.load(std::memory_order_relaxed))
            throw std::runtime_error("Point cloud load cancelled.");
        if (pagesRead.size() >= maxPages || !pagesRead.insert(page.offset).second)
            throw std::runtime_error("COPC hierarchy page cycle/duplicate or limit exceeded.");
        if (page.size == 0 || page.size % 32 != 0 || page.size > maxPageBytes - pageBytes)
            throw std::runtime_error("Invalid/excessive COPC hierarchy page.");
        if (!insideOneRange(page, ranges))
            throw std::runtime_error("COPC hierarchy page outside hierarchy VLR/EVLR.");
        const QByteArray bytes = LazChunks::readFileRange(file, page.offset, page.size);

        for (qsizetype at = 0; at < bytes.size(); at += 32) {
            const char* e = bytes.constData() + at;
            CopcNode node;
            node.level = readLe<std::int32_t>(e);
            node.x = readLe<std::int32_t>(e + 4);
            node.y = readLe<std::int32_t>(e + 8);
            node.z = readLe<std::int32_t>(e + 12);
            node.offset = readLe<std::uint64_t>(e + 16);
            node.byteSize = readLe<std::int32_t>(e + 24);
            node.pointCount = readLe<std::int32_t>(e + 28);
            if (node.level < 0 || node.level > 30)
                throw std::runtime_error("Invalid COPC voxel key.");
            const std::int64_t cells = std::int64_t{1} << node.level;
            if (node.x < 0 || node.y < 0 || node.z < 0 || node.x >= cells || node.y >= cells || node.z >= cells)
                throw std::runtime_error("Invalid COPC voxel key.");
            if (node.pointCount == -1) {
                if (node.byteSize < 1 || waiting.size() >= maxPages)
                    throw std::runtime_error("Invalid COPC child page.");
                waiting.push_back({node.offset, static_cast<std::uint64_t>(node.byteSize)});
                continue;
            }
            if (node.pointCount < -1 || !keys.emplace(node.level, node.x, node.y, node.z).second)
                throw std::runtime_error("Invalid/duplicate COPC node.");
            if (node.pointCount == 0) {
                if (node.offset != 0 || node.byteSize != 0)
                    throw std::runtime_error("Invalid empty COPC node.");
                continue;
            }
            const auto found = chunkAt.find(node.offset);
            if (found == chunkAt.end() || node.byteSize < 1
                || static_cast<std::uint64_t>(node.byteSize) != chunkTable[found->second].byteSize
                || static_cast<std::uint64_t>(node.pointCount) != chunkTable[found->second].pointCount
                || claimed[found->second])
                throw std::runtime_error("COPC node disagrees with LAZ chunk table.");
            claimed[found->second] = true;
            nodes.push_back(node);
        }
        pageBytes += page.size;
    }
    for (bool c : claimed) {
        if (!c)
            throw std::runtime_error("COPC hierarchy does not cover all chunks.");
    }
    return nodes;
}

} // namespace Vantrel3D
