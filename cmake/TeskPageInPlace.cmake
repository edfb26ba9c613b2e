# The editor's page (page/) ships with Tesk: it goes beside the standalone executable (the
# "page" folder of its build folder) and into the VST3 bundle as Contents/Resources/page, copied
# afresh whenever one of its files changes, so a file removed from page/ leaves both copies too.
# Tesk looks for it there (findShippedPageFolder).

file(GLOB_RECURSE _page_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/page/*)

# JUCE's layout, spelt out: naming the targets' own folders would make the copy depend on the
# targets it is a dependency of. The end-to-end tests check both copies in an installed Tesk.
set(_page_copies
    "${CMAKE_BINARY_DIR}/Tesk_artefacts/$<CONFIG>/Standalone/page"
    "${CMAKE_BINARY_DIR}/Tesk_artefacts/$<CONFIG>/VST3/Tesk.vst3/Contents/Resources/page")
# Each copy's index.html stands for the copy: a copy removed (with its bundle, say) is made again.
set(_page_marks)
foreach(_copy IN LISTS _page_copies)
  list(APPEND _page_marks "${_copy}/index.html")
endforeach()

set(_commands)
foreach(_copy IN LISTS _page_copies)
  list(APPEND _commands
      COMMAND ${CMAKE_COMMAND} -E rm -rf "${_copy}"
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/page" "${_copy}")
endforeach()

add_custom_command(OUTPUT ${_page_marks}
    ${_commands}
    DEPENDS ${_page_files}
    COMMENT "Copying the editor's page beside the standalone and into Tesk.vst3"
    VERBATIM)
add_custom_target(Tesk_page DEPENDS ${_page_marks})
add_dependencies(Tesk_Standalone Tesk_page)
add_dependencies(Tesk_VST3 Tesk_page)
