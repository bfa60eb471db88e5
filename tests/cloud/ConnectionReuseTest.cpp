// Cloud calls share one network stack: ten calls in a row travel on one
// connection, a long run of calls leaves nothing behind, and the calls in
// flight end when their requests are cancelled.
#include "cloud/http/NetworkAccess.h"
#include "tests/cloud/CloudTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <atomic>
#include <optional>

// The core library's object hooks (creation and destruction of every QObject).
extern Q_DECL_IMPORT quintptr qtHookData[];

using namespace cloudtest;

namespace {

constexpr int kAddObjectHook = 3;
constexpr int kRemoveObjectHook = 4;
using ObjectHook = void (*)(QObject*);

std::atomic<int> liveObjects{0};
ObjectHook previousAdd = nullptr;
ObjectHook previousRemove = nullptr;

void onAdd(QObject* o) {
    ++liveObjects;
    if (previousAdd)
        previousAdd(o);
}
void onRemove(QObject* o) {
    --liveObjects;
    if (previousRemove)
        previousRemove(o);
}

// QObject::receivers is protected; a pointer to it taken through a subclass is not.
struct ReceiverCount : QObject {
    using QObject::receivers;
};
int quitReceivers() {
    int (QObject::*count)(const char*) const = &ReceiverCount::receivers;
    return (QCoreApplication::instance()->*count)(SIGNAL(aboutToQuit()));
}

int threads() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

void drainDeletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

const QString kUser = QStringLiteral("/cloud-basic/cloud/v2/user");

class ConnectionReuseTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        previousAdd = reinterpret_cast<ObjectHook>(qtHookData[kAddObjectHook]);
        previousRemove = reinterpret_cast<ObjectHook>(qtHookData[kRemoveObjectHook]);
        qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&onAdd);
        qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&onRemove);
    }
    void TearDown() override {
        qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(previousAdd);
        qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(previousRemove);
        CloudTest::TearDown();
    }

    // Calls one after the other, each awaited.
    void callsInARow(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(await(api.getUserInfo()).successed()) << i;
    }
};

} // namespace

TEST_F(ConnectionReuseTest, TenCallsInARowTravelOnOneConnection) {
    ASSERT_FALSE(signIn().isEmpty());
    const qsizetype before = requests(kUser).size();
    callsInARow(10);
    const QJsonArray logged = requests(kUser);
    ASSERT_EQ(logged.size(), before + 10);
    QSet<int> connections;
    for (qsizetype i = before; i < logged.size(); ++i)
        connections.insert(logged.at(i).toObject().value("connection").toInt());
    EXPECT_EQ(connections.size(), 1);
    EXPECT_FALSE(connections.contains(0));
}

TEST_F(ConnectionReuseTest, ALongRunOfCallsLeavesNothingBehind) {
    ASSERT_FALSE(signIn().isEmpty());
    callsInARow(2); // what the first calls set up for good
    drainDeletions();
    const int receivers = quitReceivers();
    const int objects = liveObjects;
    const int threadsBefore = threads();

    callsInARow(50);
    EXPECT_EQ(quitReceivers(), receivers);
    // Replies and their helpers go with deleteLater; threads end on their own.
    const bool settled = testsupport::waitUntil([&] {
        drainDeletions();
        return liveObjects <= objects && threads() <= threadsBefore;
    });
    EXPECT_TRUE(settled) << "objects " << objects << " -> " << liveObjects << ", threads "
                         << threadsBefore << " -> " << threads();
}

TEST_F(ConnectionReuseTest, CancellingTheRequestsInFlightEndsTheirCalls) {
    ASSERT_FALSE(signIn().isEmpty());
    const qsizetype before = requests(kUser).size();
    control->fault({{"path", kUser}, {"delayMs", 60000}, {"count", 1}});
    std::optional<BaseResponseCore> result;
    auto call = [&]() -> QCoro::Task<> { result = co_await asCore(api.getUserInfo()); };
    QCoro::Task<> running = call();
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests(kUser).size() > before; }));
    ASSERT_FALSE(result);

    // The awaiting call resumes with a failure, so its frame ends.
    EXPECT_EQ(NetworkAccess::cancelCurrentThreadRequests(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->successed());
    EXPECT_EQ(NetworkAccess::cancelCurrentThreadRequests(), 0);
}
