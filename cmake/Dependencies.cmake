# The whole stack, found once for every target.
find_package(Qt6 6.4 REQUIRED COMPONENTS
    Core Gui Widgets Network Svg WebEngineWidgets WebChannel
    HttpServer WebSockets Concurrent Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(OpenSSL 3 REQUIRED)
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
find_package(GTest REQUIRED)

qcoro_enable_coroutines()

set(TESSARO_ICON_FONT "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
    CACHE FILEPATH "Material Icons font copied into the program's resources")
if(NOT EXISTS "${TESSARO_ICON_FONT}")
    message(FATAL_ERROR "Icon font not found: ${TESSARO_ICON_FONT} (run scripts/install-deps.sh)")
endif()
