# Batched compiles: with the shared precompiled headers GCC still spends more
# than a second of every translation unit instantiating the templates those
# headers use (Qt, QCoro, GoogleTest), whatever the file itself uses.  Eight
# sources compiled as one pay that once.  TESSARO_UNITY=OFF compiles every
# source alone, as the sanitizer build does, which also shows a file that does
# not include what it uses.
option(TESSARO_UNITY "Compile the sources of a target in batches" ON)
if(TESSARO_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
    # In a batch every source is an included file, so GCC takes its anonymous
    # namespace for a header's and warns of each type that uses one (coroutine
    # frames among them); compiled alone the same code gives no warning.
    add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# tessaro_compile_alone(target source...): sources that include gRPC's own
# headers, whose C part declares a struct named grpc_server (the name of our
# server's namespace), so they never share a batch with a file that sees it.
function(tessaro_compile_alone target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
