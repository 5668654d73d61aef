# orvanta_windows_resources(<target> <description>): the Windows version information (product
# name, version, a Portuguese file description) and the icon, compiled into an executable. Does
# nothing off Windows.
function(orvanta_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(ORVANTA_RC_NAME "${target}")
  set(ORVANTA_RC_DESCRIPTION "${description}")
  set(ORVANTA_RC_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/OrvantaSync.ico")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc APPEND PROPERTY OBJECT_DEPENDS
               ${ORVANTA_RC_ICON})
endfunction()
