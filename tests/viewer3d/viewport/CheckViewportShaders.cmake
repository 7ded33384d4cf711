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

set(failures "")
foreach(shader ${SHADERS})
  set(module ${SHADER_DIR}/${shader}.spv)
  if(NOT EXISTS ${module})
    string(APPEND failures "${shader}: ${module} was not built\n")
    continue()
  endif()
  execute_process(COMMAND ${SPIRV_VAL} --target-env vulkan1.0 ${module}
    RESULT_VARIABLE valid OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT valid EQUAL 0)
    string(APPEND failures "${shader}: spirv-val failed: ${out}\n")
  endif()
  execute_process(COMMAND ${SPIRV_DIS} ${module} RESULT_VARIABLE disassembled OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT disassembled EQUAL 0)
    string(APPEND failures "${shader}: spirv-dis failed: ${err}\n")
    continue()
  endif()
  if(NOT text MATCHES "; Version: 1\\.0")
    string(APPEND failures "${shader}: not SPIR-V 1.0\n")
  endif()
  if(NOT text MATCHES "OpEntryPoint [A-Za-z]+ %main \"main\"")
    string(APPEND failures "${shader}: no entry point \"main\"\n")
  endif()
  foreach(name ${names_${shader}})
    if(NOT text MATCHES "Op(Member)?Name %[A-Za-z0-9_]+ ([0-9]+ )?\"${name}\"")
      string(APPEND failures "${shader}: no interface name \"${name}\"\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH SHADERS count)
message(STATUS "${count} shader modules valid")
