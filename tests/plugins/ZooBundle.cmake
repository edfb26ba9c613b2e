# zoo_layout_bundle(<target> <name>)
# Makes a module target build straight into the Linux VST3 bundle layout inside the zoo:
#   <zoo>/<name>.vst3/Contents/x86_64-linux/<name>.so
function(zoo_layout_bundle target name)
  set_target_properties(${target} PROPERTIES
      PREFIX ""
      SUFFIX ".so"
      OUTPUT_NAME "${name}"
      LIBRARY_OUTPUT_DIRECTORY "${ZOO_DIR}/${name}.vst3/Contents/x86_64-linux")
endfunction()

# zoo_add_bundle(<target> NAME <bundle name> SOURCES <files...> [LIBRARIES <libs...>])
# One test plug-in: the fixture's sources plus the shared VST3 module code (compiled once),
# laid out as a bundle and added to the `zoo` target.
function(zoo_add_bundle target)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zoo_vst3 ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  # Each module binds its own symbols, so fixtures loaded side by side never call each other.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  zoo_layout_bundle(${target} "${ARG_NAME}")
  add_dependencies(zoo ${target})
endfunction()
