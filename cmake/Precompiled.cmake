# Precompiled headers: most of a translation unit's time here is spent parsing
# Qt and GoogleTest, so the headers nearly every file includes are precompiled
# once per kind (core, widgets, and the tests of each) and every target of that
# kind reuses them.
#
# A reused header serves only a compile line like the one it was made with: the
# same options, and no definition its headers read set otherwise.  So each
# kind's header is made by a target of its own that links no more than every
# target of that kind links, and this file is included after every
# project-wide flag.  Where a line does not match, GCC would parse the headers
# again, slowly and silently: -Werror=invalid-pch makes that a build error.

# gRPC and GoogleTest compile their users with -pthread, which defines
# _REENTRANT, a macro the C library's headers read: every target is compiled
# so, to share the headers.  With the C library of today it has no other effect.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-pthread>)

set(TESSARO_PCH_CORE
    <QObject> <QString> <QStringList> <QList> <QVariant> <QJsonObject> <QJsonArray>
    <QJsonDocument> <QJsonValue> <QTimer> <QPointer> <QDateTime> <QByteArray>
    <functional> <memory> <optional> <QCoro/QCoroTask>)
set(TESSARO_PCH_GUI <QWidget> <QPainter> <QLabel> <QBoxLayout> <QPushButton> <QApplication>)
set(TESSARO_PCH_TEST <gtest/gtest.h>)

# _tessaro_pch_owner(name HEADERS ... LIBS ...): the target that makes one
# kind's header and compiles nothing else.
function(_tessaro_pch_owner name)
    cmake_parse_arguments(O "TEST" "" "HEADERS;LIBS" ${ARGN})
    set(_source "${CMAKE_BINARY_DIR}/generated/pch/${name}.cpp")
    file(CONFIGURE OUTPUT "${_source}" CONTENT "// Nothing: this target only makes a precompiled header.\n")
    add_library(${name} OBJECT "${_source}")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    target_link_libraries(${name} PRIVATE ${O_LIBS})
    target_precompile_headers(${name} PRIVATE ${O_HEADERS})
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Werror=invalid-pch>)
    if(O_TEST)
        target_compile_options(${name} PRIVATE ${TESSARO_TEST_COMPILE_OPTIONS})
    endif()
endfunction()

if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    _tessaro_pch_owner(tessaro_pch_core
        HEADERS ${TESSARO_PCH_CORE}
        LIBS Qt6::Core QCoro6::Core)
    _tessaro_pch_owner(tessaro_pch_gui
        HEADERS ${TESSARO_PCH_CORE} ${TESSARO_PCH_GUI}
        LIBS Qt6::Core QCoro6::Core Qt6::Widgets)
    _tessaro_pch_owner(tessaro_pch_test TEST
        HEADERS ${TESSARO_PCH_CORE} ${TESSARO_PCH_TEST}
        LIBS Qt6::Core QCoro6::Core GTest::gtest)
    _tessaro_pch_owner(tessaro_pch_gui_test TEST
        HEADERS ${TESSARO_PCH_CORE} ${TESSARO_PCH_GUI} ${TESSARO_PCH_TEST}
        LIBS Qt6::Core QCoro6::Core Qt6::Widgets GTest::gtest)
endif()

# tessaro_use_pch(target [GUI] [TEST]): target reuses the header of its kind.
# GUI: it links Qt Widgets; TEST: it links GoogleTest (and is test code, with
# the tests' compile options).
function(tessaro_use_pch target)
    cmake_parse_arguments(P "GUI;TEST" "" "" ${ARGN})
    if(P_TEST)
        target_compile_options(${target} PRIVATE ${TESSARO_TEST_COMPILE_OPTIONS})
    endif()
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        return()
    endif()
    set(_owner tessaro_pch_core)
    if(P_GUI AND P_TEST)
        set(_owner tessaro_pch_gui_test)
    elseif(P_GUI)
        set(_owner tessaro_pch_gui)
    elseif(P_TEST)
        set(_owner tessaro_pch_test)
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${_owner})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Werror=invalid-pch>)
endfunction()

# tessaro_check_pch(): warns of every C++ target of the tree that reuses no
# header (each one forgotten costs its every file the whole parse), except Qt's
# resource data and those given TESSARO_NO_PCH (code that includes no Qt).
function(tessaro_check_pch)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        return()
    endif()
    set(_dirs "${PROJECT_SOURCE_DIR}")
    set(_missing)
    while(_dirs)
        list(POP_FRONT _dirs _dir)
        get_property(_sub DIRECTORY "${_dir}" PROPERTY SUBDIRECTORIES)
        list(APPEND _dirs ${_sub})
        get_property(_targets DIRECTORY "${_dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(_t ${_targets})
            get_target_property(_type ${_t} TYPE)
            if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
                continue()
            endif()
            get_target_property(_reuse ${_t} PRECOMPILE_HEADERS_REUSE_FROM)
            get_target_property(_own ${_t} PRECOMPILE_HEADERS)
            get_target_property(_exempt ${_t} TESSARO_NO_PCH)
            get_target_property(_resources ${_t} _qt_resource_name) # Qt's data arrays
            if(NOT _reuse AND NOT _own AND NOT _exempt AND NOT _resources)
                list(APPEND _missing ${_t})
            endif()
        endforeach()
    endwhile()
    if(_missing)
        list(JOIN _missing " " _list)
        message(WARNING "No shared precompiled header (tessaro_use_pch) for: ${_list}")
    endif()
endfunction()
