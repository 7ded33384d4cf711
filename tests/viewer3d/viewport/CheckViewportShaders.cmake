# Validates every viewport shader module with spirv-val (Vulkan 1.0) and
# checks that its disassembly is SPIR-V 1.0 with the entry point "main" and
# carries the interface names the renderer and the shaders agree on.
set(names_terrain.vert position normal texcoord baseColor material morphHeightUv morphNormal
    Camera mvp options style detailWindow detailOptions ShadowData matrix shadow
    color uv kind light terrainHeight analysisPosition shadowPosition)
set(names_terrain.frag color uv kind light terrainHeight analysisPosition shadowPosition fragColor
    Camera mvp options style detailWindow detailOptions
    orthophoto detailImagery buildingDepth ShadowData shadow buildingFacade)
set(names_model.vert position normal texcoord color alphaUnused emissive
    Params mvp eyeScale base factors region world n uv tint glow tangentValid pickTriangle)
set(names_model.frag world n uv tint glow tangentValid pickTriangle result
    Params mvp eyeScale base factors region atlas architecturalDepth ShadowData shadow contactDepth)
set(names_measurement.vert Overlay endpoints screen extraEndpoints uv)
set(names_measurement.frag Overlay endpoints screen extraEndpoints uv)
set(names_boundary.vert endpoints Overlay unused screen uv)
set(names_building-shadow.vert position ShadowCamera matrix options)

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/VantrelShaderCheck.cmake)
vantrel_check_shader_modules()
