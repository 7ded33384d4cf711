# GLSL modules compiled to SPIR-V 1.0 at build time and embedded uncompressed
# as Qt resources of a library.
include_guard(GLOBAL)

find_program(VANTREL_GLSLC glslc)
find_program(VANTREL_GLSLANG_VALIDATOR glslangValidator)

# vantrel_add_shaders(<target> <resource name> PREFIX <resource folder>
#                     SHADERS <file>... [SOURCE_DIR <dir>] [OUTPUT_DIR_VARIABLE <var>]
#                     [INCLUDES <glsl file>...])
#   Compiles each <file> of SOURCE_DIR (default: ./shaders) to <file>.spv in
#   the binary folder's shaders/ and embeds the modules under PREFIX. The
#   folder of the modules goes to <var> for tests that check them. INCLUDES
#   names further files the modules include from other folders.
function(vantrel_add_shaders target resource)
  cmake_parse_arguments(ARG "" "PREFIX;SOURCE_DIR;OUTPUT_DIR_VARIABLE" "SHADERS;INCLUDES" ${ARGN})
  if(VANTREL_GLSLC)
    set(compiler ${VANTREL_GLSLC} --target-env=vulkan1.0 -g -o)
  elseif(VANTREL_GLSLANG_VALIDATOR)
    set(compiler ${VANTREL_GLSLANG_VALIDATOR} -V --target-env vulkan1.0 -g -o)
  else()
    message(FATAL_ERROR "${target}'s shaders need a GLSL to SPIR-V compiler: install glslc "
                        "(Debian package glslc) or glslangValidator (glslang-tools).")
  endif()
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/shaders)
  endif()
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  file(MAKE_DIRECTORY ${output_dir})
  # Modules rebuild when a file they may include changes.
  file(GLOB includes ${ARG_SOURCE_DIR}/*.glsl)
  list(APPEND includes ${ARG_INCLUDES})
  set(binaries)
  foreach(shader ${ARG_SHADERS})
    set(binary ${output_dir}/${shader}.spv)
    add_custom_command(OUTPUT ${binary}
      COMMAND ${compiler} ${binary} ${ARG_SOURCE_DIR}/${shader}
      DEPENDS ${ARG_SOURCE_DIR}/${shader} ${includes}
      COMMENT "Compiling shader ${shader}"
      VERBATIM)
    list(APPEND binaries ${binary})
  endforeach()
  qt_add_resources(${target} ${resource}
    PREFIX "${ARG_PREFIX}"
    BASE ${output_dir}
    FILES ${binaries}
    OPTIONS --no-compress)
  if(ARG_OUTPUT_DIR_VARIABLE)
    set(${ARG_OUTPUT_DIR_VARIABLE} ${output_dir} PARENT_SCOPE)
  endif()
endfunction()
