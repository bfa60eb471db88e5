# The compiler's checks, on for every target alike (the shared precompiled
# headers need one compile line for all).
#
# -Wextra's missing-field-initializers is left out: GCC 12 warns of every
# designated initializer that leaves members at their defaults, which is how
# options and records are written here.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)

# Qt's stricter forms: no narrowing between a signal's and a slot's
# arguments, and nothing Qt has deprecated up to the version we build on
# (6.4; Qt 6.5 renamed the macro, so both are given).
add_compile_definitions(
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)

# Where we develop and test (development builds, which `make test` and CI use,
# and the instrumented ones) a warning is an error; a release build made with
# another compiler still builds.
if(TESSARO_DEVELOPMENT OR TESSARO_SANITIZE OR TESSARO_FUZZ)
    add_compile_options(-Werror)
endif()

# Under the sanitizers' instrumentation GCC's flow analysis reports values
# "maybe used uninitialized" inside the standard library's own moves
# (std::optional's payload) where no such use exists; it is still reported,
# but does not stop the instrumented build.
if(TESSARO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=maybe-uninitialized)
endif()
