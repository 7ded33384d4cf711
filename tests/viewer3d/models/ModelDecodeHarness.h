#pragma once

#include "viewer3d/models/GltfDocument.h"
#include "viewer3d/models/GltfPrimitiveDecoding.h"
#include "viewer3d/models/ModelAtlasFinish.h"
#include "viewer3d/models/ModelReadState.h"
#include "viewer3d/models/StructuralMetadata.h"
#include "support/GltfTestWriter.h"

#include <cgltf.h>

#include <QDir>

#include <memory>
#include <stdexcept>
#include <string>

namespace Vantrel3DTest {

// Parses a written document and decodes every primitive of every node with a
// mesh, in node order, then finishes the atlas: the part of a read that the
// material and primitive code does.
struct ModelDecodeHarness {
    Vantrel3D::DetailedModelImportLimits limits;
    Vantrel3D::DegenerateTrianglePolicy policy = Vantrel3D::DegenerateTrianglePolicy::Skip;
    std::uint64_t budgetBytes = 64ull << 20;
    std::vector<Vantrel3D::SourceStamp> stamps;
    std::unique_ptr<Vantrel3D::GltfDocument> document;
    std::unique_ptr<Vantrel3D::ModelReadState> state;

    std::string run(const VantrelTest::GltfTestWriter& writer, bool finish = true)
    {
        try {
            document = Vantrel3D::GltfDocument::parse(writer.glb());
            if (!writer.binary.isEmpty())
                document->setBufferData(0, document->binaryChunk().toByteArray());
            document->validate();
            state = std::make_unique<Vantrel3D::ModelReadState>(*document, limits, policy, budgetBytes, stamps,
                                                                QDir::temp(), [] {});
            state->propertyTables = Vantrel3D::readStructuralMetadata(*document, [] {});
            const cgltf_data& data = *document->data();
            for (std::size_t n = 0; n < data.nodes_count; ++n) {
                if (!data.nodes[n].mesh)
                    continue;
                const auto world = document->nodeWorldMatrix(n);
                const double normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                for (std::size_t p = 0; p < data.nodes[n].mesh->primitives_count; ++p)
                    Vantrel3D::decodeGltfPrimitive(*state, n, p, world.data(), normal);
            }
            if (finish)
                Vantrel3D::finishModelAtlas(*state);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "ok";
    }

    const Vantrel3D::GltfModel& model() const { return state->model; }
};

} // namespace Vantrel3DTest
