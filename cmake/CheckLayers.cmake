# cmake -DROOT=<source folder> -P CheckLayers.cmake
#
# Fails when a file includes a folder its own folder may not use.  Every
# project include is a full path (from src/ for the libraries and screens,
# from the top for what lies around them), so its first folder says where it
# points.  The folders of src/, lowest first:
#
#   base                    the owner of the long-lived services
#   models, l10n            data and texts
#   core                    storage, crypto, log, process plumbing
#   cloud, state            the cloud client; the state holders on it
#   tunnel, update          tunnel control and the worker; the update decision
#   uikit                   the component kit (core and texts only)
#   desktop                 the desktop's services every screen may use
#   remote                  the console connection
#   account device settings the screens, which never include each other
#   app                     the shell and the program's composition
#
# The programs around them (console, rpc-host, tunnel-service) and the tools
# use only the libraries they link; the tests may use anything.

cmake_minimum_required(VERSION 3.25)

set(allowed_base "")
set(allowed_models base)
set(allowed_l10n base)
set(allowed_core base models l10n)
set(allowed_cloud core ${allowed_core})
set(allowed_state cloud ${allowed_cloud})
set(allowed_tunnel state ${allowed_state})
set(allowed_update core ${allowed_core})
set(allowed_uikit core ${allowed_core})
set(allowed_desktop uikit state ${allowed_state})
set(allowed_remote desktop tunnel update ${allowed_desktop})
set(allowed_account ${allowed_remote} remote)
set(allowed_device ${allowed_account})
set(allowed_settings ${allowed_account})
set(allowed_app account device settings ${allowed_account})
set(allowed_src app)
set(allowed_console core ${allowed_core})
set(allowed_rpc-host proto tunnel ${allowed_tunnel})
set(allowed_tunnel-service ${allowed_rpc-host})
set(allowed_tools/cloud-sim core ${allowed_core})
set(allowed_tools/device-sim "")

if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P CheckLayers.cmake")
endif()

file(GLOB_RECURSE _files RELATIVE "${ROOT}"
    "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.in"
    "${ROOT}/console/*.h" "${ROOT}/console/*.cpp"
    "${ROOT}/rpc-host/*.h" "${ROOT}/rpc-host/*.cpp"
    "${ROOT}/tunnel-service/*.h" "${ROOT}/tunnel-service/*.cpp"
    "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp")

set(_faults)
foreach(_file ${_files})
    # The file's own folder: src/<folder>, tools/<tool>, or the top folder.
    string(REGEX MATCH "^[^/]+" _top "${_file}")
    if(_top STREQUAL "src")
        if(_file MATCHES "^src/([^/]+)/")
            set(_own "${CMAKE_MATCH_1}")
        else()
            set(_own "src")
        endif()
    elseif(_top STREQUAL "tools")
        string(REGEX MATCH "^tools/[^/]+" _own "${_file}")
    else()
        set(_own "${_top}")
    endif()
    if(NOT DEFINED "allowed_${_own}")
        list(APPEND _faults "${_file}: its folder ${_own} has no place in the layers")
        continue()
    endif()
    set(_may ${_own} ${allowed_${_own}})

    file(STRINGS "${ROOT}/${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line ${_lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _inc "${_line}")
        if(_inc MATCHES "\\.moc$")
            continue() # made by moc beside the file
        endif()
        if(NOT _inc MATCHES "/")
            list(APPEND _faults "${_file}: \"${_inc}\" is not a full path")
            continue()
        endif()
        string(REGEX MATCH "^[^/]+" _folder "${_inc}")
        if(_folder STREQUAL "tools" AND _inc MATCHES "^tools/[^/]+")
            set(_folder "${CMAKE_MATCH_0}")
        endif()
        if(_folder STREQUAL "src")
            list(APPEND _faults "${_file}: \"${_inc}\" names src/ (write the path from src/)")
        elseif(NOT _folder IN_LIST _may)
            list(APPEND _faults "${_file}: ${_own} may not include ${_folder} (\"${_inc}\")")
        endif()
    endforeach()
endforeach()

list(LENGTH _files _count)
if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "Includes across the layers:\n  ${_text}")
endif()
message(STATUS "${_count} files: every include stays within its layers")
