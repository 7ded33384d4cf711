#include "globe/renderer/VectorCpuPages.h"

#include "globe/renderer/VectorCpuBudget.h"
#include "viewer3d/geometry/ResourceAdmissionBudget.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

static_assert(sizeof(VectorCpuPages::Vertex) == 28);
static_assert(sizeof(VectorCpuPages::DrapedRecord) == 24);
static_assert(sizeof(VectorCpuPages::CapsuleRecord) == 48);

namespace {

using Vertex = VectorCpuPages::Vertex;
using DrapedRecord = VectorCpuPages::DrapedRecord;

// A contiguous run of vertices cut into rows under one key prefix.
struct PageGroup {
    QString prefix;
    std::uint64_t firstVertex = 0;
    std::uint64_t vertexCount = 0;
};

// A record id is plain decimal digits that fit in 64 bits.
bool parseRecordId(const QString& text, quint64& value)
{
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
        return false;
    }
    bool ok = false;
    value = text.toULongLong(&ok, 10);
    return ok;
}

bool isEndpointB(std::int8_t kind)
{
    return kind == 6 || kind == -6;
}

DrapedRecord drapedOf(const Vertex& vertex)
{
    return DrapedRecord{vertex.position, vertex.offset};
}

bool sameDraped(const DrapedRecord& a, const DrapedRecord& b)
{
    return std::memcmp(&a, &b, sizeof(DrapedRecord)) == 0;
}

// Whether the next six vertices are a whole capsule that lands on a capsule
// record of `page` with room for it, each corner carrying its endpoint.
bool compactCapsuleFits(
    const VectorCpuPages::Page& page, const Vertex* next, const Vertex* end, std::uint64_t meshVertexCount)
{
    if (end - next < 6 || page.count % 6 != 0 || page.count > page.capacity || page.capacity - page.count < 6
        || page.firstVertex + page.count > meshVertexCount || meshVertexCount - (page.firstVertex + page.count) < 6
        || page.count / 6 >= page.capsules.size()) {
        return false;
    }
    const DrapedRecord a = drapedOf(next[0]);
    const DrapedRecord b = drapedOf(next[2]);
    for (std::size_t j = 0; j < 6; ++j) {
        if (next[j].kind != SegmentRecord::cornerCodes[j]
            || !sameDraped(drapedOf(next[j]), isEndpointB(next[j].kind) ? b : a)) {
            return false;
        }
    }
    return true;
}

// Algorithms 1: record ranges give "spatial/" or "records/" groups only when
// they tile the mesh exactly with unique ids; anything else is one range.
std::vector<PageGroup> planGroups(const VectorCpuPages::Mesh& mesh, std::uint64_t vertexCount)
{
    const std::vector<PageGroup> whole{PageGroup{QStringLiteral("range/"), 0, vertexCount}};
    if (mesh.meshKey.isEmpty() || !mesh.labelRecords.empty() || mesh.features.isEmpty()) {
        return whole;
    }
    std::vector<quint64> ids;
    ids.reserve(static_cast<std::size_t>(mesh.features.size()));
    QSet<quint64> seen;
    std::uint64_t end = 0;
    bool increasing = true;
    bool sorted = true;
    for (qsizetype i = 0; i < mesh.features.size(); ++i) {
        const auto& range = mesh.features.at(i);
        quint64 id = 0;
        if (!parseRecordId(range.featureKey, id) || seen.contains(id) || range.firstVertex != end
            || range.vertexCount == 0 || range.vertexCount % 3 != 0
            || std::uint64_t(range.firstVertex) + range.vertexCount > vertexCount) {
            return whole;
        }
        seen.insert(id);
        if (range.spatialKey.isEmpty()) {
            sorted = false;
        }
        if (i > 0) {
            const QString& previousKey = mesh.features.at(i - 1).spatialKey;
            if (id <= ids.back()) {
                increasing = false;
            }
            if (range.spatialKey < previousKey || (range.spatialKey == previousKey && id <= ids.back())) {
                sorted = false;
            }
        }
        ids.push_back(id);
        end = std::uint64_t(range.firstVertex) + range.vertexCount;
    }
    if (end != vertexCount || (!sorted && !increasing)) {
        return whole;
    }
    std::vector<PageGroup> groups;
    for (qsizetype i = 0; i < mesh.features.size(); ++i) {
        const auto& range = mesh.features.at(i);
        const QString prefix = sorted
            ? QStringLiteral("spatial/") + range.spatialKey + QLatin1Char('/')
            : QStringLiteral("records/%1/").arg(ids[static_cast<std::size_t>(i)] / 128);
        if (!groups.empty() && groups.back().prefix == prefix) {
            groups.back().vertexCount += range.vertexCount;
        } else {
            groups.push_back(PageGroup{prefix, range.firstVertex, range.vertexCount});
        }
    }
    return groups;
}

void charge(VectorCpuBudget& budget, std::uint64_t bytes)
{
    budget.usedBytes += bytes;
    budget.peakBytes = std::max(budget.peakBytes, budget.usedBytes);
}

bool fits(const VectorCpuBudget& budget, std::uint64_t bytes, std::uint64_t limitBytes)
{
    return budget.usedBytes <= limitBytes && bytes <= limitBytes - budget.usedBytes;
}

} // namespace

void VectorCpuPages::configurePages(const Mesh& mesh, bool withSource)
{
    if (!pages.empty() || !table.empty()) {
        throw std::logic_error("Pages already configured");
    }
    if (withSource) {
        // The published mesh is never changed; a copy shares its blocks.
        source = std::make_shared<const VertexArray>(mesh.vertices);
    }
    for (const PageGroup& group : planGroups(mesh, mesh.vertices.vertexCount)) {
        std::uint64_t row = 0;
        for (std::uint64_t done = 0; done < group.vertexCount; done += maxPageVertices, ++row) {
            VectorPageEntry entry{group.firstVertex + done, std::min(maxPageVertices, group.vertexCount - done),
                group.prefix + QString::number(row)};
            keyIndex.insert(entry.key, table.size());
            table.push_back(std::move(entry));
        }
    }
}

void VectorCpuPages::appendWithPageCheck(const Vertex& vertex, std::uint64_t meshVertexCount,
    const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes)
{
    const std::uint64_t prepared = preparedVertexCount();
    if (prepared >= meshVertexCount) {
        throw std::out_of_range("Vector CPU page overflow");
    }
    if (pages.empty() || pages.back()->full()) {
        if (pages.size() >= table.size()) {
            VectorPageEntry entry{prepared, std::min(meshVertexCount - prepared, maxPageVertices),
                QStringLiteral("range/%1").arg(pages.size())};
            keyIndex.insert(entry.key, table.size());
            table.push_back(std::move(entry));
        }
        const VectorPageEntry& row = table[pages.size()];
        pages.push_back(std::make_shared<Page>(row.vertexCount, budget, limitBytes, source, row.firstVertex));
    }
    pages.back()->write(vertex);
}

void VectorCpuPages::appendPreparedVertices(std::span<const Vertex> run, std::uint64_t meshVertexCount,
    const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes)
{
    const Vertex* next = run.data();
    const Vertex* const end = next + run.size();
    while (next != end) {
        Page* last = pages.empty() ? nullptr : pages.back().get();
        if (last != nullptr && last->form == Page::Form::Compact
            && compactCapsuleFits(*last, next, end, meshVertexCount)) {
            // What six single writes would store: the two endpoints.
            CapsuleRecord& capsule = last->capsules[static_cast<std::size_t>(last->count / 6)];
            capsule.a = drapedOf(next[0]);
            capsule.b = drapedOf(next[2]);
            last->count += 6;
            next += 6;
            continue;
        }
        if (last == nullptr || last->count >= last->capacity || last->form == Page::Form::Compact
            || last->firstVertex + last->count >= meshVertexCount) {
            appendWithPageCheck(*next, meshVertexCount, budget, limitBytes); // opens pages, checks capsules
            ++next;
            continue;
        }
        // The page's fields stay in registers for the whole stretch.
        const std::uint64_t room = std::min({last->capacity - last->count,
            meshVertexCount - (last->firstVertex + last->count), static_cast<std::uint64_t>(end - next)});
        const Vertex* const stop = next + room;
        if (last->form == Page::Form::Source) {
            // Grown once within the page's reservation, without clearing,
            // then written field by field: a record assembled first and
            // copied whole stalls on store forwarding.
            DrapedArray& draped = last->draped;
            const std::size_t filled = draped.size();
            draped.resize(filled + static_cast<std::size_t>(room));
            DrapedRecord* record = draped.data() + filled;
            for (; next != stop; ++next, ++record) {
                std::memcpy(record->position.data(), next->position.data(), sizeof(record->position));
                std::memcpy(record->offset.data(), next->offset.data(), sizeof(record->offset));
            }
        } else {
            last->vertices.insert(last->vertices.end(), next, stop);
            next = stop;
        }
        last->count += room;
    }
}

std::uint64_t VectorCpuPages::preparedVertexCount() const
{
    if (pages.empty()) {
        return 0;
    }
    return table[pages.size() - 1].firstVertex + pages.back()->count;
}

VectorCpuPages::Page::Page(std::uint64_t pageCapacity, std::shared_ptr<VectorCpuBudget> pageBudget,
    std::uint64_t pageLimitBytes, std::shared_ptr<const VertexArray> pageSource, std::uint64_t pageFirstVertex)
    : budget(std::move(pageBudget))
    , source(std::move(pageSource))
    , firstVertex(pageFirstVertex)
    , capacity(pageCapacity)
    , limitBytes(pageLimitBytes)
{
    if (!budget) {
        throw std::invalid_argument("Missing vector CPU budget");
    }
    if (source) {
        if (firstVertex > source->vertexCount || capacity > source->vertexCount - firstVertex) {
            throw std::out_of_range("Invalid compact drape source range");
        }
        form = capsuleSource() ? Form::Compact : Form::Source;
    }
    const std::uint64_t bytes = form == Form::Full ? capacity * sizeof(Vertex)
        : form == Form::Source                     ? capacity * sizeof(DrapedRecord)
                                                   : capacity / 6 * sizeof(CapsuleRecord);
    VectorCpuBudget& b = *budget;
    if (!fits(b, bytes, limitBytes)) {
        throw std::runtime_error("Vector CPU drape budget reached. Zoom in, hide layers or reduce detail; "
                                 "previous coverage may remain.");
    }
    charge(b, bytes);
    chargedBytes = bytes;
    try {
        if (b.root) {
            lease = b.root->tryAcquire(bytes);
            if (!lease) {
                throw std::runtime_error("Shared CPU admission denied vector drape page; previous coverage retained.");
            }
        }
        // Full and source pages grow by appends into their reserved array,
        // so nothing is written twice.
        const auto size = static_cast<std::size_t>(capacity);
        if (form == Form::Full) {
            vertices.reserve(size);
        } else if (form == Form::Source) {
            draped.reserve(size);
        } else {
            capsules.resize(size / 6);
        }
    } catch (...) {
        b.usedBytes -= bytes; // no destructor runs for a throwing constructor
        throw;
    }
}

VectorCpuPages::Page::~Page()
{
    budget->usedBytes -= chargedBytes;
}

bool VectorCpuPages::Page::capsuleSource() const
{
    if (capacity == 0 || capacity % 6 != 0) {
        return false;
    }
    for (std::uint64_t group = firstVertex; group < firstVertex + capacity; group += 6) {
        if (source->segmentAt(group)) {
            continue;
        }
        std::array<Vertex, 6> corners;
        for (std::uint64_t j = 0; j < 6; ++j) {
            corners[j] = source->vertexAt(group + j);
            if (corners[j].kind != SegmentRecord::cornerCodes[j]) {
                return false;
            }
        }
        for (std::uint64_t j = 0; j < 6; ++j) {
            const Vertex& endpoint = isEndpointB(corners[j].kind) ? corners[2] : corners[0];
            if (!sameDraped(drapedOf(corners[j]), drapedOf(endpoint))) {
                return false;
            }
        }
    }
    return true;
}

void VectorCpuPages::Page::write(const Vertex& vertex)
{
    const auto index = static_cast<std::size_t>(count);
    if (form == Form::Full) {
        vertices.push_back(vertex);
    } else if (form == Form::Source) {
        draped.push_back(drapedOf(vertex));
    } else {
        CapsuleRecord& capsule = capsules[index / 6];
        DrapedRecord& endpoint = isEndpointB(vertex.kind) ? capsule.b : capsule.a;
        const DrapedRecord value = drapedOf(vertex);
        if (index % 6 == 0 || index % 6 == 2) {
            endpoint = value;
        } else if (!sameDraped(endpoint, value)) {
            expandCompactCapsules();
            draped.push_back(value);
        }
    }
    ++count;
}

VectorCpuPages::Vertex VectorCpuPages::Page::vertexAt(std::uint64_t index) const
{
    if (index >= count) {
        throw std::out_of_range("Vector CPU page vertex");
    }
    if (form == Form::Full) {
        return vertices[static_cast<std::size_t>(index)];
    }
    Vertex vertex = source->vertexAt(firstVertex + index);
    const DrapedRecord* value = nullptr;
    if (form == Form::Source) {
        value = &draped[static_cast<std::size_t>(index)];
    } else {
        const CapsuleRecord& capsule = capsules[static_cast<std::size_t>(index / 6)];
        value = isEndpointB(vertex.kind) ? &capsule.b : &capsule.a;
    }
    vertex.position = value->position;
    vertex.offset = value->offset;
    return vertex;
}

void VectorCpuPages::Page::expandCompactCapsules()
{
    if (form != Form::Compact) {
        return;
    }
    VectorCpuBudget& b = *budget;
    const std::uint64_t bytes = capacity * sizeof(DrapedRecord);
    if (!fits(b, bytes, limitBytes)) {
        throw std::runtime_error("Capsule drape fallback CPU budget denied");
    }
    charge(b, bytes);
    std::shared_ptr<void> expandedLease;
    try {
        if (b.root) {
            expandedLease = b.root->tryAcquire(bytes);
            if (!expandedLease) {
                throw std::runtime_error("Capsule drape fallback shared admission denied");
            }
        }
        DrapedArray expanded;
        expanded.reserve(static_cast<std::size_t>(capacity));
        // Compact pages hold well-formed capsules: corner j has the table's kind.
        for (std::uint64_t i = 0; i < count; ++i) {
            const CapsuleRecord& capsule = capsules[static_cast<std::size_t>(i / 6)];
            expanded.push_back(isEndpointB(SegmentRecord::cornerCodes[i % 6]) ? capsule.b : capsule.a);
        }
        draped.swap(expanded);
    } catch (...) {
        b.usedBytes -= bytes;
        throw;
    }
    std::vector<CapsuleRecord>().swap(capsules);
    lease = std::move(expandedLease);
    b.usedBytes -= chargedBytes;
    chargedBytes = bytes;
    form = Form::Source;
}

} // namespace Vantrel3D::GlobeRuntime
