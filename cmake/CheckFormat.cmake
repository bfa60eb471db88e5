# cmake -DROOT=<source folder> -DCLANG_FORMAT=<program> -P CheckFormat.cmake
#
# Fails when a C++ file of ours differs from what clang-format makes of it
# with the repo's .clang-format; the differences are in the output.  The C++
# templates (*.h.in, *.cpp.in) count too.  The build's own output (a build
# folder inside the tree) is not ours to format.  Without clang-format it says
# "SKIPPED:" and why (CI counts that as a failure: .ci/check-skips).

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

# A template goes in on stdin under its name without ".in", which tells
# clang-format its language; a header as .hpp, as a .h holding "@" is taken
# for Objective-C.  Its placeholders stand where C++ allows any text (a
# comment, a string), so the template formats as the file it makes.
set(_template_globs)
foreach(_dir src tests tools console rpc-host tunnel-service cmake)
    list(APPEND _template_globs "${ROOT}/${_dir}/*.h.in" "${ROOT}/${_dir}/*.cpp.in")
endforeach()
file(GLOB_RECURSE _templates ${_template_globs})
list(FILTER _templates EXCLUDE REGEX "/(build[^/]*|[^/]*_autogen|gen)/")
set(_faults)
foreach(_template ${_templates})
    string(REGEX REPLACE "\\.in$" "" _as "${_template}")
    string(REGEX REPLACE "\\.h$" ".hpp" _as "${_as}")
    execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror --style=file
            "--assume-filename=${_as}"
        INPUT_FILE "${_template}"
        WORKING_DIRECTORY "${ROOT}"
        RESULT_VARIABLE _rc
        OUTPUT_VARIABLE _out
        ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
        list(APPEND _faults "${_template} (as ${_as}):\n${_out}")
    endif()
endforeach()
if(_faults)
    list(JOIN _faults "\n" _text)
    message("${_text}")
    message(FATAL_ERROR "A template is not in the repo's format: clang-format --style=file "
        "--assume-filename=<its name without .in, .hpp for a header> formats it from stdin")
endif()
list(LENGTH _templates _template_count)
message(STATUS "${_count} files and ${_template_count} templates in the repo's format")
