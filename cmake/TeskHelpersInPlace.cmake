# Tesk's helper programs go wherever Tesk's own code goes, so that whichever form a user runs
# finds them beside it: beside the standalone executable (their build folder), and inside the
# VST3 bundle beside the plug-in's library, copied there every time the bundle is built.

set(_helpers)
foreach(helper IN ITEMS TeskScanner TeskWebView)
  tesk_program_is_built(${helper} _built)
  if(_built)
    list(APPEND _helpers ${helper})
  endif()
endforeach()

if(NOT _helpers)
  return()
endif()

add_dependencies(Tesk_Standalone ${_helpers})

# JUCE's layout of the bundle: the plug-in's library in Tesk.vst3/Contents/<arch>-linux. Spelt out
# here, as a custom command's output cannot name a target's folder; the host tests, which find the
# bundle through the target's own property, check that the helpers are inside.
set(_bundle_code_folder
    "${CMAKE_BINARY_DIR}/Tesk_artefacts/$<CONFIG>/VST3/Tesk.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux")
set(_copies)
foreach(helper IN LISTS _helpers)
  set(_copy "${_bundle_code_folder}/${helper}")
  add_custom_command(OUTPUT "${_copy}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${_bundle_code_folder}"
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${helper}> "${_copy}"
      DEPENDS ${helper}
      VERBATIM)
  list(APPEND _copies "${_copy}")
endforeach()

add_custom_target(Tesk_VST3_helpers DEPENDS ${_copies})
add_dependencies(Tesk_VST3 Tesk_VST3_helpers)
