#pragma once

// The draped copy of one vector layer on the CPU: pages of at most 3072
// vertices with stable keys, each charged to the renderer's vector CPU
// budget and leased from the process-wide CPU root. Pages are shared between
// prepared layers and never copied. GUI thread only.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/renderer/DefaultInitAllocator.h"
#include "globe/renderer/VectorPageEntry.h"

#include "vantrel.globe_export.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorCpuBudget;

class VANTREL_GLOBE_EXPORT VectorCpuPages {
public:
    using Vertex = GlobeRenderVertex<GlobeVectorVertexTag>;
    using VertexArray = SharedVertexArray<Vertex>;
    using Mesh = GlobeRenderMesh<Vertex, Vec3>;

    static constexpr std::uint64_t maxPageVertices = 3072;

    // Draped position and offset; the attribute word stays in the source.
    // Trivially constructible, so that a page stretch is sized once and
    // written once.
    struct DrapedRecord {
        std::array<float, 3> position;
        std::array<float, 3> offset;
    };
    using DrapedArray = std::vector<DrapedRecord, DefaultInitAllocator<DrapedRecord>>;

    // The two draped endpoints of one six-corner capsule.
    struct CapsuleRecord {
        DrapedRecord a;
        DrapedRecord b;
    };

    // Exactly one of `vertices` (full form, no source), `draped` (source
    // form) and `capsules` (compact form) is allocated, for `capacity`
    // vertices; `vertices` and `draped` hold the `count` written so far.
    class Page {
    public:
        enum class Form { Full, Source, Compact };

        // Throws the page budget errors; nothing stays charged or
        // leased after a throw.
        Page(std::uint64_t capacity, std::shared_ptr<VectorCpuBudget> budget, std::uint64_t limitBytes,
            std::shared_ptr<const VertexArray> source, std::uint64_t firstVertex);
        ~Page();
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;

        bool full() const { return count == capacity; }
        // Writes the next vertex; a compact page whose endpoint does not match
        // falls back to source form first. The caller checks capacity.
        void write(const Vertex& vertex);
        // Prepared vertex i (< count) as it will be drawn.
        Vertex vertexAt(std::uint64_t index) const;
        // Replaces the compact form by the source form (Algorithms 4).
        void expandCompactCapsules();

        std::shared_ptr<VectorCpuBudget> budget;
        std::shared_ptr<void> lease;
        std::shared_ptr<const VertexArray> source;
        std::uint64_t firstVertex = 0;
        std::vector<Vertex> vertices;
        DrapedArray draped;
        std::vector<CapsuleRecord> capsules;
        std::uint64_t chargedBytes = 0;
        std::uint64_t count = 0;
        std::uint64_t capacity = 0;
        std::uint64_t limitBytes = 0;
        Form form = Form::Full; // names the allocated array

    private:
        bool capsuleSource() const;
    };

    // Builds the page plan; with `withSource` the mesh's array is kept as the
    // shared source. Throws std::logic_error "Pages already configured".
    void configurePages(const Mesh& mesh, bool withSource);
    // Appends one draped vertex, creating the next page when needed.
    [[gnu::always_inline]] void appendPreparedVertex(const Vertex& vertex, std::uint64_t meshVertexCount,
        const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes)
    {
        // Inline for the common case, a full or source page with room: the
        // drape loop calls this once per vertex.
        if (!pages.empty()) {
            Page& last = *pages.back();
            if (last.count < last.capacity && last.form != Page::Form::Compact
                && last.firstVertex + last.count < meshVertexCount) {
                if (last.form == Page::Form::Source) {
                    // Field by field: a record built on the stack and copied
                    // whole stalls on store forwarding.
                    DrapedRecord& record = last.draped.emplace_back();
                    record.position = vertex.position;
                    record.offset = vertex.offset;
                } else {
                    last.vertices.push_back(vertex);
                }
                ++last.count;
                return;
            }
        }
        appendWithPageCheck(vertex, meshVertexCount, budget, limitBytes);
    }
    // Appends a run of draped vertices as appendPreparedVertex would one by
    // one (same pages, charges, leases and errors), copying whole stretches
    // into the current page.
    void appendPreparedVertices(std::span<const Vertex> run, std::uint64_t meshVertexCount,
        const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes);
    // Vertices appended so far.
    std::uint64_t preparedVertexCount() const;

    std::vector<std::shared_ptr<Page>> pages;
    std::shared_ptr<const VertexArray> source;
    std::vector<VectorPageEntry> table;
    QHash<QString, std::uint64_t> keyIndex;

private:
    // Every other append: overflow, a new page, a compact page.
    void appendWithPageCheck(const Vertex& vertex, std::uint64_t meshVertexCount,
        const std::shared_ptr<VectorCpuBudget>& budget, std::uint64_t limitBytes);
};

} // namespace Vantrel3D::GlobeRuntime
