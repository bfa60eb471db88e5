# Everything that differs between a development build and a shipped build is a
# cache variable here, compiled into one BuildConfig header.  The defaults point
# at nothing real; TESSARO_DEVELOPMENT points the cloud regions at the bundled
# local simulator and trusts its locally generated CA.
option(TESSARO_DEVELOPMENT "Point the cloud at the bundled local simulator" OFF)

set(TESSARO_SIM_PORT "18443" CACHE STRING
    "First of the eight ports of the local cloud simulator (development builds)")

if(TESSARO_DEVELOPMENT)
    # One port per region and static host, so a mixed-up region shows; the
    # simulator serves the same cloud on all of them (scripts/run-dev.sh).
    set(_offset 0)
    foreach(r DEV TEST RELEASE TESTCN RELEASECN OMB STATIC_GLOBAL STATIC_CN)
        math(EXPR _port "${TESSARO_SIM_PORT} + ${_offset}")
        math(EXPR _offset "${_offset} + 1")
        set(_api_default_${r} "https://localhost:${_port}")
    endforeach()
    set(_static_global "${_api_default_STATIC_GLOBAL}")
    set(_static_cn "${_api_default_STATIC_CN}")
else()
    set(_api_default_DEV "https://api-dev.tessaro.invalid")
    set(_api_default_TEST "https://api-test.tessaro.invalid")
    set(_api_default_RELEASE "https://api.tessaro.invalid")
    set(_api_default_TESTCN "https://api-testcn.tessaro.invalid")
    set(_api_default_RELEASECN "https://api-cn.tessaro.invalid")
    set(_api_default_OMB "https://api-omb.tessaro.invalid")
    set(_static_global "https://static.tessaro.invalid")
    set(_static_cn "https://static-cn.tessaro.invalid")
endif()

# A development tree configured when every region shared the simulator's one
# URL takes the per-region ports.
if(TESSARO_DEVELOPMENT)
    foreach(v API_TEST API_RELEASE API_TESTCN API_RELEASECN API_OMB STATIC_HOST_GLOBAL STATIC_HOST_CN)
        if("${TESSARO_${v}}" STREQUAL "https://localhost:${TESSARO_SIM_PORT}")
            unset(TESSARO_${v} CACHE)
        endif()
    endforeach()
endif()
foreach(r DEV TEST RELEASE TESTCN RELEASECN OMB)
    set(TESSARO_API_${r} "${_api_default_${r}}" CACHE STRING "Cloud API base URL of region ${r}")
endforeach()
set(TESSARO_STATIC_HOST_GLOBAL "${_static_global}" CACHE STRING "Global static host (documents, version files)")
set(TESSARO_STATIC_HOST_CN "${_static_cn}" CACHE STRING "China static host (documents)")
set(TESSARO_DOCS_HOST_GLOBAL "https://docs.tessaro.invalid" CACHE STRING "Global documentation host")
set(TESSARO_DOCS_HOST_CN "https://docs-cn.tessaro.invalid" CACHE STRING "China documentation host")
set(TESSARO_WEB_HOST_GLOBAL "https://www.tessaro.invalid" CACHE STRING "Global website")
set(TESSARO_WEB_HOST_CN "https://www-cn.tessaro.invalid" CACHE STRING "China website")
set(TESSARO_BUILD_SUFFIX_CN "(CN)" CACHE STRING "Build suffix shown after the version on the China channels")
set(TESSARO_BUILD_SUFFIX_GLOBAL "" CACHE STRING "Build suffix shown after the version on the other channels")
set(TESSARO_AES_SALT "LOCAL_TEST_0000" CACHE STRING "Salt of the at-rest key derivation (WORD_WORD_DDDD)")
set(TESSARO_BUILD_NUMBER "1" CACHE STRING "Build number of this build")
set(TESSARO_CLOUD_RSA_PUBLIC_KEY_FILE "${PROJECT_SOURCE_DIR}/tools/cloud-sim/keys/test_rsa_public.pem"
    CACHE FILEPATH "PEM of the cloud's 512-bit RSA public key")
set(TESSARO_UPDATE_PUBLISHER_KEY_FILE "${PROJECT_SOURCE_DIR}/tools/cloud-sim/keys/test_update_public.pem"
    CACHE FILEPATH "PEM of the key that signs update installers")

# Development PKI: a CA and a server certificate for localhost, made once per
# build tree.  Only development builds trust it.
set(TESSARO_DEV_PKI_DIR "${CMAKE_BINARY_DIR}/dev-pki")
set(TESSARO_EXTRA_CA_PEM "")
if(TESSARO_DEVELOPMENT)
    if(NOT EXISTS "${TESSARO_DEV_PKI_DIR}/server.pem")
        file(MAKE_DIRECTORY "${TESSARO_DEV_PKI_DIR}")
        execute_process(
            COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-dev-pki.sh" "${TESSARO_DEV_PKI_DIR}"
            RESULT_VARIABLE _pki_rc)
        if(NOT _pki_rc EQUAL 0)
            message(FATAL_ERROR "Could not create the development PKI")
        endif()
    endif()
    file(READ "${TESSARO_DEV_PKI_DIR}/ca.pem" TESSARO_EXTRA_CA_PEM)
endif()

file(READ "${TESSARO_CLOUD_RSA_PUBLIC_KEY_FILE}" TESSARO_CLOUD_RSA_PUBLIC_KEY_PEM)
string(STRIP "${TESSARO_CLOUD_RSA_PUBLIC_KEY_PEM}" TESSARO_CLOUD_RSA_PUBLIC_KEY_PEM)
file(READ "${TESSARO_UPDATE_PUBLISHER_KEY_FILE}" TESSARO_UPDATE_PUBLISHER_KEY_PEM)
string(STRIP "${TESSARO_UPDATE_PUBLISHER_KEY_PEM}" TESSARO_UPDATE_PUBLISHER_KEY_PEM)

if(TESSARO_DEVELOPMENT)
    set(TESSARO_DEVELOPMENT_VALUE "true")
else()
    set(TESSARO_DEVELOPMENT_VALUE "false")
endif()

file(RELATIVE_PATH TESSARO_HELPER_DIR_FROM_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${TESSARO_INSTALL_HELPERDIR}")

configure_file("${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in"
               "${CMAKE_BINARY_DIR}/gen/core/config/BuildConfig.h" @ONLY)
