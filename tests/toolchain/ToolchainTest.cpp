// Proves that every library of the stack is installed, links and works.
#include "proto/chat.grpc.pb.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QHttpServer>
#include <QTimer>
#include <QWebEngineView>
#include <QtConcurrent>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <qrencode.h>

namespace {

// Suspends on a 5 ms timer before returning 42, so the coroutine resumes only from the event loop.
QCoro::Task<int> delayedValue() {
    QTimer timer;
    timer.start(5);
    co_await timer;
    co_return 42;
}

} // namespace

TEST(Toolchain, QCoroAwaitsATimer) {
    int value = 0;
    bool done = false;
    // The lambda captures by reference and task is kept until done, which waitUntil's event loop
    // drives forward.
    auto run = [&]() -> QCoro::Task<> {
        value = co_await delayedValue();
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_EQ(value, 42);
    // The QtConcurrent thread pool is checked in the same case.
    EXPECT_EQ(QtConcurrent::run([] { return 7; }).result(), 7);
}

TEST(Toolchain, OpenSslDerivesAnX25519Key) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(ctx, &key), 1);
    unsigned char pub[32];
    size_t len = sizeof pub;
    // X25519 public keys are 32 bytes, so len comes back as 32.
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key, pub, &len), 1);
    EXPECT_EQ(len, 32u);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
}

TEST(Toolchain, GrpcServesTheChatService) {
    chat::ChatService::Service service;
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 lets gRPC choose a free port and write it to port once BuildAndStart succeeds.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    auto server = builder.BuildAndStart();
    ASSERT_TRUE(server);
    EXPECT_GT(port, 0);
    chat::ChatMessage msg;
    msg.set_json("{}");
    msg.set_type("configuration");
    chat::ChatMessage back;
    // Round-trips the message through protobuf serialization; no client call is made.
    ASSERT_TRUE(back.ParseFromString(msg.SerializeAsString()));
    EXPECT_EQ(back.type(), "configuration");
    server->Shutdown();
}

TEST(Toolchain, QrEncodeMakesASymbol) {
    // Version 0 lets libqrencode choose the smallest symbol; width is modules per side, at least
    // 21.
    QRcode* code =
        QRcode_encodeString("otpauth://totp/x?secret=ABC", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    EXPECT_GT(code->width, 20);
    QRcode_free(code);
}

TEST(Toolchain, HttpServerListensOnLoopback) {
    QHttpServer server;
    server.route("/ping", [] { return QStringLiteral("pong"); });
    // listen returns the bound port, or 0 when it fails.
    EXPECT_GT(server.listen(QHostAddress::LocalHost, 0), 0);
}

TEST(Toolchain, WebEngineLoadsAPage) {
    QWebEngineView view;
    bool finished = false, ok = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    view.setHtml(QStringLiteral("<html><body>ok</body></html>"));
    // 30 s instead of the default 5 s, for WebEngine's first load.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }, 30000));
    EXPECT_TRUE(ok);
}
