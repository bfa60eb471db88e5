# Debian's hardening flags (what `dpkg-buildflags` gives with hardening=+all)
# for every target alike, so the packaged programs are hardened whatever the
# build type and one precompiled header fits every target.
#
# Release builds use Debian's -O2 in place of CMake's -O3.
if(CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags used by the compiler during release builds." FORCE)
endif()

# The tests' own code (and the headers made for it) compiles with -Og in a
# release build: a quarter less compile time, and still optimised, so it is
# fortified like the rest.  What is installed keeps -O2.
set(TESSARO_TEST_COMPILE_OPTIONS "$<$<CONFIG:Release>:-Og>")

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

# Fortified functions need optimisation (dpkg-buildflags leaves them out
# without it too), and the sanitizers must see the plain functions: a
# fortified copy is checked by glibc, not by AddressSanitizer.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _tessaro_build_type)
set(_tessaro_opt_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_tessaro_build_type}}")
# TESSARO_FORTIFIED says which it is (the package test checks it).
set(TESSARO_FORTIFIED OFF)
if(TESSARO_SANITIZE OR TESSARO_FUZZ)
    add_compile_options(-U_FORTIFY_SOURCE)
elseif(_tessaro_opt_flags MATCHES "(^| )-O([1-3sgz]|fast)?( |$)" AND NOT _tessaro_opt_flags MATCHES "(^| )-O0( |$)")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    set(TESSARO_FORTIFIED ON)
else()
    message(STATUS "Not optimised: built without _FORTIFY_SOURCE")
endif()

# Read-only relocations resolved at start, and position-independent programs
# (Qt compiles everything -fPIC already).
add_link_options(-Wl,-z,relro -Wl,-z,now)
string(APPEND CMAKE_EXE_LINKER_FLAGS " -pie")
