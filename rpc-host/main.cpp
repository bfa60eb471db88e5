#include "core/process/RpcHostProtocol.h"
#include "core/process/StdioHost.h"
#include "rpc-host/RpcHost.h"

#include <QCoreApplication>

// The program's local gRPC server, in a process of its own that lives as long
// as a tunnel: the program itself then loads no gRPC code at start, and all of
// it goes back to the system when the tunnel ends.
int main(int argc, char** argv) {
    if (!prepareStdioHost("tessaro-rpc-host", argc))
        return 2;
    QCoreApplication app(argc, argv);

    RpcHost host;
    return runStdioHost(host, QStringLiteral("tessaro-rpc-host"), rpchostproto::kMaxLineBytes);
}
