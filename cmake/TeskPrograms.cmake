# Whether a program target is really built on this machine: without WebKitGTK, TeskWebView is
# an empty target standing in for the helper, so that dependencies on it still resolve.
function(tesk_program_is_built target out)
  set(_built OFF)
  if(TARGET ${target})
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      set(_built ON)
    endif()
  endif()
  set(${out} ${_built} PARENT_SCOPE)
endfunction()
