// The codes that concern the whole sign-in reach their hooks once.
#include "CloudTestEnv.h"
#include "KvmErrors.h"
#include "S.h"
#include "storage/AppGlobalData.h"

#include <QSet>

using namespace cloudtest;

namespace {
class InterceptorTest : public CloudTest {};
} // namespace

TEST_F(InterceptorTest, RejectedTokenSignsOutAndClosesTheConsole) {
    struct Case {
        int code;
        QString specialToast;
        QString tableToast;
    };
    const S& s = S::current();
    const QList<Case> cases = {
        {-1002, s.account_tokenInvalid(), s.error_invalidToken()},
        {10000002, s.account_tokenInvalid(), s.account_tokenInvalid()},
        {-1010, s.account_loginElsewhere(), s.error_accountLoginElsewhere()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_FALSE(signIn().isEmpty());
        control->post("/__sim/reject-token", {{"code", c.code}});
        logOutCalls = closeConsoleCalls = 0;
        notice.clear();
        // Errors shown, no loading indicator: both toasts stay.
        const BaseResponse<UserInfoM> r = await(api.getUserInfo());
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(logOutCalls, 1);
        EXPECT_EQ(closeConsoleCalls, 1);
        EXPECT_EQ(notice.errors, (QStringList{c.specialToast, c.tableToast}));
        EXPECT_TRUE(popUntilRoutes.isEmpty());
    }
}

TEST_F(InterceptorTest, RejectedTokenWhileSignedOutOnlyClosesTheConsole) {
    AppGlobalData::cloudToken = QString();
    const BaseResponse<UserInfoM> r = await(api.getUserInfo());
    EXPECT_EQ(r.code, -1002);
    EXPECT_EQ(logOutCalls, 0);
    EXPECT_EQ(closeConsoleCalls, 1);
    EXPECT_EQ(notice.errors, QStringList{S::current().error_invalidToken()});
}

TEST_F(InterceptorTest, ExpiredAuthorizationReturnsToTheHomeTab) {
    ASSERT_FALSE(signIn().isEmpty());
    // Changing the password needs a fresh re-authentication: -1023.
    const UntypedResponse r = await(api.modifyPassword("New1234!x", "New1234!x"));
    EXPECT_EQ(r.code, -1023);
    EXPECT_EQ(popUntilRoutes, QStringList{"HomeTab"});
    EXPECT_EQ(logOutCalls, 0);
    EXPECT_EQ(closeConsoleCalls, 0);
    EXPECT_EQ(notice.errors, QStringList{S::current().error_authTimeout()});
}

TEST_F(InterceptorTest, ServiceUpdateGetsItsOwnMessageEvenWhenErrorsAreHidden) {
    control->fault({{"path", "/sdwan/m-kvm/serverNode"}, {"code", 9999}, {"msg", "x"}});
    const BaseResponse<ServerNodeListM> hidden = await(api.getServerNode());
    EXPECT_EQ(hidden.code, 9999);
    EXPECT_EQ(hidden.msg, S::current().account_updatingTip());
    EXPECT_TRUE(notice.errors.isEmpty());

    control->fault({{"path", "/cloud-basic/cloud/v2/user"}, {"code", 9999}, {"msg", "x"}});
    const BaseResponse<UserInfoM> shown = await(api.getUserInfo());
    EXPECT_EQ(notice.errors, QStringList{S::current().account_updatingTip()});
}

TEST_F(InterceptorTest, ErrorTableHasAllRowsWithDistinctCodes) {
    const QList<ErrorInfo> rows = KvmErrors::allErrors();
    ASSERT_EQ(rows.size(), 104);
    QSet<int> codes;
    for (const ErrorInfo& row : rows) {
        codes.insert(row.code);
        EXPECT_FALSE(row.msg.trimmed().isEmpty()) << row.code;
    }
    EXPECT_EQ(codes.size(), 104);
    EXPECT_EQ(rows.first().code, -1);
    EXPECT_EQ(rows.last().code, 50003199);
    EXPECT_EQ(rows.at(45).code, 10000002);
    EXPECT_EQ(UIinterceptor::findRow(rows, -1001)->msg, UIinterceptor::findRow(rows, -1)->msg);
    EXPECT_EQ(UIinterceptor::findRow(rows, 10001034)->msg,
              UIinterceptor::findRow(rows, -2003)->msg);
    EXPECT_FALSE(UIinterceptor::findRow(rows, 12345).has_value());
}
