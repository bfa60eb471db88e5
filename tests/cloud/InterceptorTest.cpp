// The codes that concern the whole sign-in reach their hooks once.
#include "cloud/ui/KvmErrors.h"
#include "core/storage/AppGlobalData.h"
#include "l10n/S.h"
#include "tests/cloud/CloudTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <iterator>

using namespace cloudtest;

namespace {
// The fixture adds nothing to CloudTest; it only groups these tests under their own suite name.
class InterceptorTest : public CloudTest {};
} // namespace

// Each case makes the simulator reject the session's token with one code. The next call must sign
// out once, close the console once and show two toasts, with no navigation.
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
        // Each case signs in again, because the previous case's rejection signed the session out.
        ASSERT_FALSE(signIn().isEmpty());
        // From here on the simulator answers requests that carry the current token with the case's
        // code.
        control->post("/__sim/reject-token", {{"code", c.code}});
        // The counters are reset after sign-in so that only the call below is counted.
        logOutCalls = closeConsoleCalls = 0;
        notice.clear();
        // Errors shown, no loading indicator: both toasts stay.
        const BaseResponse<UserInfoM> r = await(api.getUserInfo());
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(logOutCalls, 1);
        EXPECT_EQ(closeConsoleCalls, 1);
        // The code-specific toast comes first and the table row's text second. For 10000002 both
        // texts are the same string, so it appears twice.
        EXPECT_EQ(notice.errors, (QStringList{c.specialToast, c.tableToast}));
        EXPECT_TRUE(popUntilRoutes.isEmpty());
    }
}

TEST_F(InterceptorTest, RejectedTokenWhileSignedOutOnlyClosesTheConsole) {
    // Clearing the stored token makes the client signed out, and the simulator then answers -1002.
    AppGlobalData::cloudToken() = QString();
    const BaseResponse<UserInfoM> r = await(api.getUserInfo());
    EXPECT_EQ(r.code, -1002);
    // With no session there is nothing to sign out of: the console is closed, and only the table
    // row's toast is shown.
    EXPECT_EQ(logOutCalls, 0);
    EXPECT_EQ(closeConsoleCalls, 1);
    EXPECT_EQ(notice.errors, QStringList{S::current().error_invalidToken()});
}

TEST_F(InterceptorTest, ExpiredAuthorizationReturnsToTheHomeTab) {
    ASSERT_FALSE(signIn().isEmpty());
    // Changing the password needs a fresh re-authentication: -1023.
    const UntypedResponse r = await(api.modifyPassword("New1234!x", "New1234!x"));
    EXPECT_EQ(r.code, -1023);
    // -1023 pops the navigation back to the home tab without signing out or closing the console.
    EXPECT_EQ(popUntilRoutes, QStringList{"HomeTab"});
    EXPECT_EQ(logOutCalls, 0);
    EXPECT_EQ(closeConsoleCalls, 0);
    EXPECT_EQ(notice.errors, QStringList{S::current().error_authTimeout()});
}

TEST_F(InterceptorTest, ServiceUpdateGetsItsOwnMessageEvenWhenErrorsAreHidden) {
    // 9999 replaces the envelope's own message with the updating tip, and it does so even when the
    // call hides its errors.
    control->fault({{"path", "/sdwan/m-kvm/serverNode"}, {"code", 9999}, {"msg", "x"}});
    const BaseResponse<ServerNodeListM> hidden = await(api.getServerNode());
    EXPECT_EQ(hidden.code, 9999);
    EXPECT_EQ(hidden.msg, S::current().account_updatingTip());
    // The node list call does not show errors, so the replaced message leaves the notice empty.
    EXPECT_TRUE(notice.errors.isEmpty());

    control->fault({{"path", "/cloud-basic/cloud/v2/user"}, {"code", 9999}, {"msg", "x"}});
    const BaseResponse<UserInfoM> shown = await(api.getUserInfo());
    // The user-info call shows errors, so the same tip is shown as a toast.
    EXPECT_EQ(notice.errors, QStringList{S::current().account_updatingTip()});
}

// Transport failures are fed straight into an interceptor, with no request involved. Only a cancel
// shows no toast.
TEST_F(InterceptorTest, ACancelledCallShowsNoToastWhereOtherFailuresDo) {
    using Kind = TransportFailure::Kind;
    const std::pair<Kind, bool> cases[] = {
        {Kind::cancel, false},        {Kind::other, true},       {Kind::connectTimeout, true},
        {Kind::receiveTimeout, true}, {Kind::sendTimeout, true},
    };
    for (const auto& [kind, toast] : cases) {
        SCOPED_TRACE(TransportFailure::kindName(kind).toStdString());
        notice.clear();
        BaseResponseCore result;
        // handleOnError fills the envelope from the failure, including the message that a toast
        // would show.
        result.handleOnError(TransportFailure{kind, QStringLiteral("x"), {}});
        // The interceptor is built with errors shown and loading off, like the user-info call,
        // over the full error table.
        UIinterceptor ui(true, false, KvmErrors::allErrors());
        ui.completeRequest(result);
        // When a toast is expected, it is the envelope's own message set by handleOnError.
        EXPECT_EQ(notice.errors, toast ? QStringList{result.msg} : QStringList{});
    }
}

namespace {

// Each code with the key of its message, in the table's order.
struct ErrorRow {
    // The code as it arrives in a reply.
    int code;
    // The catalog key whose text the table row must show. Several codes may share one key, as -1
    // and -1001 do.
    const char* key;
};
// Rows are compared with the table by position, so their order must match KvmErrors::allErrors
// exactly.
const ErrorRow kErrorRows[] = {
    {-1, "error_unknownServer"},
    {-1001, "error_unknownServer"},
    {-1002, "error_invalidToken"},
    {-1003, "error_permissionError"},
    {-1004, "error_invalidToken1"},
    {-1005, "error_missingParameters"},
    {-1006, "error_duplicateOperation"},
    {-1007, "error_inputParametersError"},
    {-1008, "error_check2FAToken"},
    {-1009, "error_messageExpired"},
    {-1010, "error_accountLoginElsewhere"},
    {-1011, "error_authTokenExpired"},
    {-1012, "error_validatePassword"},
    {-1013, "error_passwordSpecialSymbols"},
    {-1014, "error_passwordStrength"},
    {-1015, "error_requestBusy"},
    {-1016, "error_inviteOrgNotExist"},
    {-1017, "error_inviteAccepted"},
    {-1018, "error_inviteExpired"},
    {-1019, "error_inviteAcceptedOtherOrg"},
    {-1020, "error_inviteUserExistsOrg"},
    {-1021, "error_dataUserNotMatch"},
    {-1022, "error_xssCheckFailed"},
    {-1023, "error_authTimeout"},
    {-2001, "error_usernameOrPasswordError"},
    {-2002, "error_userNotExist"},
    {-2003, "error_userPasswordNotMatch"},
    {-2004, "error_userPasswordError"},
    {-2005, "error_userNameExists"},
    {-2006, "error_userEmailExists"},
    {-2007, "error_userEmailCodeError"},
    {-2008, "error_userEmailIncorrect"},
    {-2009, "error_userEmailExpired"},
    {-2010, "error_userTwoFacAuth"},
    {-2011, "error_user2FAError"},
    {-2012, "error_loginError"},
    {-2013, "error_userEmailNotYours"},
    {-2014, "error_userPhoneExpired"},
    {-2015, "error_userPhoneCodeError"},
    {-2016, "error_userPhoneNotYours"},
    {-2017, "error_userPhoneExists"},
    {-2018, "error_userPhoneNotExists"},
    {-2019, "error_usernameOrPasswordWithCount"},
    {-2020, "error_limitControl"},
    {-2021, "error_regionInfoIncorrect"},
    {10000002, "account_tokenInvalid"},
    {2008, "error_emailNotRegisteredTip"},
    {-6008, "error_timeIllegal"},
    {10001001, "error_userDataToBeModifiedNotExist"},
    {10000006, "error_deviceNameError"},
    {10001002, "error_userObjectInfoEmpty"},
    {10001003, "error_userIdNotNull"},
    {10001004, "error_userSendModeEmpty"},
    {10001005, "error_userRecipientIdEmpty"},
    {10001006, "error_userSendStatusEmpty"},
    {10001007, "error_userIdEmpty"},
    {10001008, "error_userUsernameEmpty"},
    {10001009, "error_userPhoneEmpty"},
    {10001010, "error_userEmailEmpty"},
    {10001011, "error_userUpdateEmailEmpty"},
    {10001012, "error_userUpdateUserTokenEmpty"},
    {10001013, "error_userCodeEmpty"},
    {10001014, "error_userEnterUserInfo"},
    {10001015, "error_userAccountEmpty"},
    {10001016, "error_userPasswordEmpty"},
    {10001017, "error_userSelectOrg"},
    {10001018, "error_userMembersHaveBeenInvited"},
    {10001019, "error_userNotExists"},
    {10001020, "error_userUserIdEmpty"},
    {10001021, "error_userUserRoleEmpty"},
    {10001022, "error_userOrgNotExists"},
    {10001023, "error_userCannotDeleteYourself"},
    {10001024, "error_userCannotDeleteAdministrator"},
    {10001025, "error_userOrgIdEmpty"},
    {10001026, "error_userEnterMemberId"},
    {10001027, "error_userIllegalMailAddress"},
    {10001028, "error_userIllegalPhoneNumber"},
    {10001029, "error_userRolesEmpty"},
    {10001030, "error_userEnterMemberInfo"},
    {10001031, "error_userInvitationExpired"},
    {10001032, "error_userRePasswordEmpty"},
    {10001033, "error_userIllegalUsername"},
    {10001034, "error_userPasswordNotMatch"},
    {10001035, "error_userUsernameExists"},
    {10001036, "error_userCurrentUserOrgIdEmpty"},
    {10001037, "error_userCurrentUserOrgIdError"},
    {10001038, "error_userCannotFindOrg"},
    {10001039, "error_userOrgNotBelongVar"},
    {10001040, "error_userOrgRoleEmpty"},
    {10001041, "error_userSelectRole"},
    {10001042, "error_userEnterInviteUserInfo"},
    {10001043, "error_userUserNotExist"},
    {10001044, "error_userPasswordResetLinkExpired"},
    {10001045, "error_userIllegalRole"},
    {10000005, "error_deviceOffline"},
    {10001046, "error_emailCaptchaCodeError"},
    {10001047, "error_emailCaptchaCodeExpired"},
    {10001048, "error_smsSendingFailed"},
    {50003185, "error_noKvmInfo"},
    {50003186, "error_noKvmBindMode"},
    {50003187, "error_kvmAlreadyBind"},
    {50003188, "error_createKvmNetworkFailed"},
    {50003189, "error_kvmNetworkError"},
    {50003199, "error_kvmOffline"},
};

// Reads one catalog from the source tree. A file that does not parse as a JSON object gives an
// empty object, which the test rejects.
QJsonObject catalog(const char* file) {
    return QJsonDocument::fromJson(
               testsupport::readFile(TESSARO_SOURCE_DIR "/src/l10n/catalogs/" + QString(file)))
        .object();
}

} // namespace

TEST_F(InterceptorTest, EachErrorCodeShowsItsKeysTextInBothLanguages) {
    // The row count is checked first so that a dropped or added row fails here, before the index
    // comparison.
    ASSERT_EQ(std::size(kErrorRows), 104u);
    // The guard reloads English when the test leaves, even through a failed ASSERT. Other tests
    // compare against English texts.
    const auto restore = qScopeGuard([] { S::load(QStringLiteral("en")); });
    for (const auto& [locale, file] : {std::pair{"en", "intl_en.json"}, {"zh", "intl_zh.json"}}) {
        SCOPED_TRACE(locale);
        const QJsonObject texts = catalog(file);
        ASSERT_FALSE(texts.isEmpty());
        // The locale is loaded before allErrors is called, because the rows take their messages
        // from whichever catalog is loaded at that moment.
        S::load(QString::fromLatin1(locale));
        const QList<ErrorInfo> rows = KvmErrors::allErrors();
        ASSERT_EQ(rows.size(), 104);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const ErrorRow& want = kErrorRows[i];
            SCOPED_TRACE(want.key);
            EXPECT_EQ(rows.at(i).code, want.code);
            // A key missing from the catalog reads as an empty string, which the next assertion
            // catches.
            const QString text = texts.value(QLatin1String(want.key)).toString();
            ASSERT_FALSE(text.isEmpty());
            EXPECT_EQ(rows.at(i).msg, text);
        }
    }
    // A code that is not in the table finds no row, so findRow returns an empty optional.
    EXPECT_FALSE(UIinterceptor::findRow(KvmErrors::allErrors(), 12345).has_value());
}
