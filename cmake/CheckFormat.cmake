# cmake -DROOT=<source folder> -DCLANG_FORMAT=<program> -P CheckFormat.cmake
#
# Fails when a C++ file of ours differs from what clang-format makes of it
# with the repo's .clang-format; the differences are in the output.  The
# build's own output (a build folder inside the tree) is not ours to format.
# Without clang-format it says "SKIPPED:" and why.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -DCLANG_FORMAT=<program> -P CheckFormat.cmake")
endif()
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
    message("SKIPPED: clang-format not found (scripts/install-deps.sh installs it)")
    return()
endif()

set(_globs)
foreach(_dir src tests tools console rpc-host tunnel-service)
    foreach(_ext h cpp)
        list(APPEND _globs "${ROOT}/${_dir}/*.${_ext}")
    endforeach()
endforeach()
file(GLOB_RECURSE _files ${_globs})
# A build folder made inside one of these (its moc and protobuf output).
list(FILTER _files EXCLUDE REGEX "/(build[^/]*|[^/]*_autogen|gen)/")
list(LENGTH _files _count)
if(_count EQUAL 0)
    message(FATAL_ERROR "No sources found under ${ROOT}")
endif()

execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror --style=file ${_files}
    WORKING_DIRECTORY "${ROOT}"
    RESULT_VARIABLE _rc
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
    message("${_out}")
    message(FATAL_ERROR "Not in the repo's format (clang-format -i fixes it)")
endif()
message(STATUS "${_count} files in the repo's format")
