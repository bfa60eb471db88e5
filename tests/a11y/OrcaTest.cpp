// The real screen reader on the sign-in roads: Debian's Orca, on the test's
// own display and bus, its speech read from its debug log (orca_reader.py),
// the keys pressed as its user does.  The program runs in a process of its
// own (FieldsProgram.h), so one that stops answering fails the case.
#include "l10n/S.h"
#include "tests/a11y/FieldsProgram.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

using testsupport::waitUntil;

namespace {

// Orca, and what it said.
class Orca {
public:
    Orca() : _log(testsupport::scratchRoot() + QStringLiteral("/orca-debug.log")) {
        _p.run({QStringLiteral(TESSARO_SOURCE_DIR "/tests/a11y/orca_reader.py"), _log});
    }

    // Listening; else why not (empty when it ran and failed).
    bool ready() { return _p.waitReady(60000); }
    bool missing() const { return _p.ended() && _p.exitCode() == 3; }
    QString errors() { return _p.errors(); }

    // Keys as orca_reader.py names them, pressed in turn.
    bool press(const QString& keys) {
        _pressed = false;
        _p.write(keys.toUtf8() + '\n');
        return waitUntil(
            [&] {
                _p.take();
                return _pressed;
            },
            10000);
    }
    // Everything it said from now on counts, nothing before.
    void forget() {
        said();
        _heard.clear();
    }
    // Whether it said `words` (or, `exactly`, just them) since the last
    // forget(), waiting up to `ms`.
    bool heard(const QString& words, int ms = 10000, bool exactly = false) {
        return waitUntil([&] { return saidNow(words, exactly); }, ms);
    }
    // Presses `key` until it names a control with `words`, at most `limit`
    // times: each press waits for the control it names (a key's echo ends in
    // a blank, a control's name in a stop).
    bool pressUntil(const QString& key, const QString& words, int limit = 8) {
        for (int i = 0; i < limit; ++i) {
            forget();
            if (!press(key))
                return false;
            waitUntil(
                [&] {
                    const QStringList all = said();
                    return saidNow(words) || std::any_of(all.begin(), all.end(), [](auto& u) {
                               return u.endsWith(QLatin1Char('.'));
                           });
                },
                5000);
            if (saidNow(words))
                return true;
        }
        return false;
    }
    // Its utterances since the last forget(), as it would speak them.
    QStringList said() {
        QFile f(_log);
        if (f.open(QIODevice::ReadOnly) && f.seek(_read)) {
            _pending += f.readAll();
            _read = f.pos();
        }
        qsizetype end;
        while ((end = _pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(_pending.left(end));
            _pending.remove(0, end + 1);
            // "SPEECH OUTPUT: 'words'", a key's echo followed by its voice.
            static const QString mark = QStringLiteral("SPEECH OUTPUT: '");
            const qsizetype voice = line.lastIndexOf(QStringLiteral("' {"));
            const qsizetype close = voice >= 0 ? voice : line.lastIndexOf(QLatin1Char('\''));
            if (line.startsWith(mark) && close >= mark.size())
                _heard << line.mid(mark.size(), close - mark.size());
        }
        return _heard;
    }

private:
    bool saidNow(const QString& words, bool exactly = false) {
        const QStringList all = said();
        return std::any_of(all.begin(), all.end(), [&](const QString& u) {
            return exactly ? u == words : u.contains(words);
        });
    }

    QString _log;
    bool _pressed = false;
    a11ytest::ReaderProcess _p{[this](const QJsonObject& o) {
        if (o.contains("pressed"))
            _pressed = true;
    }};
    QByteArray _pending;
    qint64 _read = 0;
    QStringList _heard;
};

class OrcaTest : public a11ytest::FieldsTest {};

} // namespace

// Run by the case below only: the program it reads.
TEST_F(OrcaTest, DISABLED_ShowsItsFields) {
    showFieldsUntilInputCloses();
}

// Each sign-in page is heard as it comes, on its field (Email Sent with the
// mail sent), and Ctrl+Right to a field's end says the word there.
TEST_F(OrcaTest, OrcaSpeaksEachSignInPageAndTheWordAtAFieldsEnd) {
    Orca orca;
    if (!orca.ready()) {
        if (orca.missing())
            GTEST_SKIP() << "needs Debian's orca";
        FAIL() << "Orca did not start: " << orca.errors().toStdString();
    }
    a11ytest::FieldsProgram program("OrcaTest", QStringLiteral("login"));
    ASSERT_TRUE(program.shown()) << program.output().constData();
    const S& s = S::current();
    const auto heardAll = [&] { return orca.said().join(QStringLiteral(" | ")).toStdString(); };

    EXPECT_TRUE(orca.heard(s.account_usernameOrEmail() + " text")) << heardAll();
    // Typed, a word back to the start and a word on to the end: the word
    // there each time (Ctrl held until it spoke, as a user does).
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("text:demo2fa idle")));
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("hold:ctrl Left")));
    const bool start = orca.heard(QStringLiteral("demo2fa"), 10000, true);
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("Right")));
    const bool end = start && orca.heard(QStringLiteral("demo2fa"), 10000, true);
    ASSERT_TRUE(orca.press(QStringLiteral("release:ctrl")));
    ASSERT_TRUE(start && end) << "the program stopped answering: " << heardAll();
    ASSERT_TRUE(orca.pressUntil(QStringLiteral("Tab"), s.account_password() + " password text"))
        << heardAll();
    ASSERT_TRUE(orca.press(QStringLiteral("text:Demo1234!")));

    ASSERT_TRUE(orca.pressUntil(QStringLiteral("Tab"), s.account_forgetPassword())) << heardAll();
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("Return")));
    EXPECT_TRUE(orca.heard(s.account_registerEmailAddress() + " text")) << heardAll();
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("text:demo@tessaro.local Return")));
    EXPECT_TRUE(orca.heard(QStringLiteral("We sent an email to demo@tessaro.local"))) << heardAll();

    // Back on Log In, Sign Up and back.
    ASSERT_TRUE(orca.pressUntil(QStringLiteral("Return"), s.account_forgetPassword(), 1))
        << heardAll();
    const QString signUp = s.account_orSignUp().remove(QStringLiteral("$$$$"));
    ASSERT_TRUE(orca.pressUntil(QStringLiteral("Tab"), signUp)) << heardAll();
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("Return")));
    EXPECT_TRUE(orca.heard(s.account_username() + " text")) << heardAll();
    ASSERT_TRUE(orca.pressUntil(QStringLiteral("shift+Tab"), s.base_back())) << heardAll();
    ASSERT_TRUE(orca.pressUntil(QStringLiteral("Return"), signUp, 1)) << heardAll();

    // The sign-in typed above, of the account with two-step verification.
    ASSERT_TRUE(orca.pressUntil(QStringLiteral("shift+Tab"), s.account_login() + " push button"))
        << heardAll();
    orca.forget();
    ASSERT_TRUE(orca.press(QStringLiteral("Return")));
    EXPECT_TRUE(orca.heard(s.account_verificationCode() + " text")) << heardAll();
}
