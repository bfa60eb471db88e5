// The two compiled-in catalogs: completeness, counts and the conventions every translation keeps.
#include "l10n/CatalogData.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesAll.h"

#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

using l10n::MessageLookup;

namespace {

// Dereferences the result of findExact without a check, so every test here relies on an exact "en"
// catalog being compiled in.
const MessageLookup& en() {
    return *l10n::findExact(QStringLiteral("en"));
}
// Same unchecked dereference for the exact "zh" catalog.
const MessageLookup& zh() {
    return *l10n::findExact(QStringLiteral("zh"));
}

// The keys English has and Chinese lacks, in ascending order, because the test below builds its
// list by walking the sorted English keys and compares the two lists whole. The five keys account
// for the gap between 352 and 347.
const QStringList kEnglishOnly{"base_download", "base_loading", "base_submitFaliure",
                               "base_submitSuccessfully", "error_deviceOfflineError"};
// Every key whose entry takes an argument, in catalog key order. The list is compared whole, so a
// new parameterised message needs its key added here in sorted position.
const QStringList kArgumentKeys{"account_2faTip", "account_registerPasswordTip3",
                                "account_sendEmailText", "account_sendEmailTip",
                                "device_deviceMenu"};

// Prefix up to and including the first underscore: "base_download" gives "base_". A key without an
// underscore gives indexOf -1, so left(0) returns an empty family.
QString family(const QString& key) {
    return key.left(key.indexOf(u'_') + 1);
}

// Counts non-overlapping "$$$$" occurrences. One span uses two, so "a $$$$b$$$$" gives 2.
int markers(const QString& text) {
    return int(text.count(QStringLiteral("$$$$")));
}

// Texts of the "$$$$" spans, in order.
QStringList spans(const QString& text) {
    QStringList out;
    const QStringList pieces = text.split(QStringLiteral("$$$$"));
    // Splitting on the marker leaves span texts at odd indexes: "x $$$$a$$$$ y $$$$b$$$$" splits
    // into "x ", "a", " y ", "b", "", so i = 1 and 3 give "a" and "b".
    for (qsizetype i = 1; i < pieces.size(); i += 2)
        out.append(pieces.at(i));
    return out;
}

// Evaluates an entry with an empty argument. A missing key yields "<missing>", so a comparison
// fails with a readable value instead of dereferencing null.
QString fixed(const MessageLookup& catalog, const QString& key) {
    const MessageLookup::Entry* entry = catalog.find(key);
    return entry ? MessageLookup::evaluate(*entry, {}) : QStringLiteral("<missing>");
}

} // namespace

TEST(Catalogs, CountsPerFamily) {
    struct Row {
        QString family;
        int english, chinese, accessors;
    };
    // Each row gives a family's English count, Chinese count and accessor count. The columns add
    // up to the totals checked below: 128+1+36+32+21+134 = 352, 347 and 294.
    const QList<Row> rows{{"account_", 128, 128, 114}, {"appSettings_", 1, 1, 1},
                          {"base_", 36, 32, 23},       {"bind_", 32, 32, 25},
                          {"device_", 21, 21, 19},     {"error_", 134, 133, 112}};
    QMap<QString, int> enCount, zhCount, accessorCount;
    for (const QString& key : en().keys())
        ++enCount[family(key)];
    for (const QString& key : zh().keys())
        ++zhCount[family(key)];
    for (const QString& key : l10n::accessorKeys())
        ++accessorCount[family(key)];
    for (const Row& row : rows) {
        EXPECT_EQ(enCount.value(row.family), row.english) << row.family.toStdString();
        EXPECT_EQ(zhCount.value(row.family), row.chinese) << row.family.toStdString();
        EXPECT_EQ(accessorCount.value(row.family), row.accessors) << row.family.toStdString();
    }
    // Exactly six families exist, so a key with a new prefix fails here even when every row still
    // matches.
    EXPECT_EQ(enCount.size(), 6);
    EXPECT_EQ(en().size(), 352);
    EXPECT_EQ(zh().size(), 347);
    EXPECT_EQ(l10n::accessorKeys().size(), 294);
}

TEST(Catalogs, EveryKeyInBothLanguagesExceptTheFiveEnglishOnly) {
    QStringList missingFromChinese;
    for (const QString& key : en().keys()) {
        // Walking the sorted English keys keeps missingFromChinese in ascending order, matching
        // kEnglishOnly.
        if (!zh().find(key))
            missingFromChinese.append(key);
    }
    EXPECT_EQ(missingFromChinese, kEnglishOnly);
    for (const QString& key : zh().keys())
        EXPECT_TRUE(en().find(key)) << key.toStdString();
    // Every accessor key must exist in both catalogs, so no English-only key has a generated
    // accessor.
    for (const QString& key : l10n::accessorKeys()) {
        EXPECT_TRUE(en().find(key)) << key.toStdString();
        EXPECT_TRUE(zh().find(key)) << key.toStdString();
        EXPECT_FALSE(kEnglishOnly.contains(key)) << key.toStdString();
    }
}

TEST(Catalogs, KeysInAscendingCodeOrder) {
    for (const MessageLookup* catalog : {&en(), &zh()}) {
        QStringList sorted = catalog->keys();
        // std::sort on QString compares UTF-16 code units case-sensitively. Uppercase 'F' (0x46)
        // therefore sorts before 'f' (0x66), which is why "account_2FACode" comes before
        // "account_2faDigitTip".
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(catalog->keys(), sorted) << catalog->localeName().toStdString();
    }
    EXPECT_LT(en().keys().indexOf("account_2FACode"), en().keys().indexOf("account_2faDigitTip"));
}

TEST(Catalogs, SameMarkersAndArgumentsInEachLanguage) {
    QStringList withArgument;
    for (const QString& key : zh().keys()) {
        const MessageLookup::Entry* e = en().find(key);
        const MessageLookup::Entry* z = zh().find(key);
        // Stops at the first Chinese key with no English entry instead of dereferencing null
        // below.
        ASSERT_TRUE(e && z);
        EXPECT_EQ(e->takesArgument, z->takesArgument) << key.toStdString();
        const int enMarkers = markers(e->part1) + markers(e->part2);
        EXPECT_EQ(enMarkers, markers(z->part1) + markers(z->part2)) << key.toStdString();
        // Markers come in pairs, an opening and a closing one per span.
        EXPECT_EQ(enMarkers % 2, 0) << key.toStdString();
        if (e->takesArgument)
            withArgument.append(key);
    }
    EXPECT_EQ(withArgument, kArgumentKeys);
    // The English-only keys must not take an argument either.
    for (const QString& key : kEnglishOnly)
        EXPECT_FALSE(en().find(key)->takesArgument);
}

TEST(Catalogs, DocumentSpansEqualTheDocumentTitles) {
    for (const MessageLookup* catalog : {&en(), &zh()}) {
        const QString privacy = fixed(*catalog, "account_privacyPolicy");
        const QString terms = fixed(*catalog, "account_termOfService");
        const QStringList tip = spans(fixed(*catalog, "account_termOfServiceTip"));
        const QStringList registerTip = spans(fixed(*catalog, "account_registerTermsServiceTip"));
        // The terms tip names the privacy policy first and then the terms, while the registration
        // tip below uses the opposite order.
        EXPECT_EQ(tip, QStringList({privacy, terms})) << catalog->localeName().toStdString();
        EXPECT_EQ(registerTip, QStringList({terms, privacy}))
            << catalog->localeName().toStdString();
    }
}

TEST(Catalogs, ChineseTextsGivenExactly) {
    // Expected texts are byte arrays compared with toUtf8(), so the bytes of these literals as
    // stored in this source are what must match.
    const QList<std::pair<QString, QByteArray>> rows{
        {"account_privacyPolicy", "隐私政策"},
        {"account_termOfServiceTip", "我同意 $$$$隐私政策$$$$ 和 $$$$服务条款$$$$"},
        {"account_orSignUp", "$$$$注册$$$$"},
        {"account_signUpTip", "还没有账号？$$$$立即注册$$$$ ！"},
        {"bind_cameraTip", "应用需要访问您的 $$$$相机$$$$ 以扫描二维码进行连接。"},
        {"appSettings_languageBySystem", "跟随系统"},
    };
    for (const auto& [key, text] : rows)
        EXPECT_EQ(fixed(zh(), key).toUtf8(), text) << key.toStdString();

    // An argument entry is split around its argument: part1 is the text before it and part2 the
    // text after, each checked with its edge space.
    const MessageLookup::Entry* tip3 = zh().find("account_registerPasswordTip3");
    ASSERT_TRUE(tip3);
    EXPECT_EQ(tip3->part1.toUtf8(), QByteArray("允许输入字母（区分大小写）、数字及英文符号 "));
    EXPECT_EQ(tip3->part2.toUtf8(), QByteArray(" 允许使用"));
}

TEST(Catalogs, ChineseNamesTheProductWhereEnglishSaysKvm) {
    // For each key, the English text must contain either KVM or the product name, and the Chinese
    // text must contain the product name and never KVM.
    for (const QString key : {"bind_autoTip", "bind_noDeviceAvailableTip", "bind_successText",
                              "error_createKvmNetworkFailed", "error_kvmAlreadyBind",
                              "error_kvmNetworkError", "error_noKvmBindMode", "error_noKvmInfo",
                              "account_about", "account_startTitle", "device_kvmTernminal"}) {
        EXPECT_TRUE(fixed(en(), key).contains("KVM") || fixed(en(), key).contains("Tessaro"))
            << key.toStdString();
        EXPECT_TRUE(fixed(zh(), key).contains("Tessaro")) << key.toStdString();
        EXPECT_FALSE(fixed(zh(), key).contains("KVM")) << key.toStdString();
    }
    // part2 is the text after the argument.
    EXPECT_TRUE(zh().find("account_sendEmailText")->part2.contains("Veltrix"));
    EXPECT_TRUE(fixed(zh(), "account_updatingTip").contains("Nimbra"));
}

TEST(Catalogs, NoBreakSpacesOnlyWhereEnglishHasThem) {
    const QStringList expected{"account_changeEmailTip",
                               "account_registerCodeExpiredTip",
                               "account_registerEmailTip",
                               "account_registerTermsServiceTip",
                               "account_registerVerficationCodeTip",
                               "error_verifyCodeExpiredTip"};
    QStringList found;
    for (const QString& key : en().keys()) {
        const MessageLookup::Entry* e = en().find(key);
        // QChar(0xa0) is the no-break space. Only English texts are scanned, and the result must
        // equal the list exactly and in key order.
        if ((e->part1 + e->part2).contains(QChar(0xa0)))
            found.append(key);
    }
    EXPECT_EQ(found, expected);
}
