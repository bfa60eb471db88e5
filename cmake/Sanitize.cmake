# tessaro_keep_gl_driver_loaded(target): in a sanitized build, `target` keeps
# Mesa's software GL driver loaded until it ends (tests/sanitize/
# KeepGlDriverLoaded.cpp).  For the binaries that show X windows with GL:
# their display unloads the driver when it closes, and the driver's own
# allocations then carry no module name at the leak check, where its
# suppression (tests/sanitize/lsan.supp) no longer matches them.
function(tessaro_keep_gl_driver_loaded target)
    if(NOT TESSARO_SANITIZE)
        return()
    endif()
    find_file(TESSARO_GL_DRIVER swrast_dri.so PATHS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri"
        NO_DEFAULT_PATH)
    if(NOT TESSARO_GL_DRIVER)
        return()
    endif()
    set(_source "${PROJECT_SOURCE_DIR}/tests/sanitize/KeepGlDriverLoaded.cpp")
    target_sources(${target} PRIVATE "${_source}")
    set_source_files_properties("${_source}" TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_DEFINITIONS "TESSARO_GL_DRIVER=\"${TESSARO_GL_DRIVER}\"")
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
