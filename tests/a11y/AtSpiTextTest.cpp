// What a screen reader asks of a field as the caret moves through it: the
// character, word, sentence and line at, before and after every offset,
// asked over AT-SPI from another process (atspi_text.py), each answer due
// within a second.  The program runs in a process of its own, so one that
// stops answering fails the case instead of holding it.
#include "tests/a11y/FieldsProgram.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

// What a field shows, cut as a reader reads it: into words (each with the
// blanks and marks after it) and sentences; a field holds one line.
struct Shown {
    QString text;
    QStringList words;
    QStringList sentences;
};

struct Answer {
    QString text;
    int start = -1;
    int end = -1;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << '"' << a.text.toStdString() << "\" " << a.start << '-' << a.end;
}

// The pieces a boundary kind cuts `shown` into.  Qt's bridge asks the same
// for a boundary's start and its end, so both read as AT-SPI defines the
// start: from where a piece begins to where the next one does.
QStringList piecesOf(const Shown& shown, const QString& boundary) {
    if (boundary == QLatin1String("char")) {
        QStringList chars;
        for (const QChar c : shown.text)
            chars << QString(c);
        return chars;
    }
    if (boundary.startsWith(QLatin1String("word")))
        return shown.words;
    if (boundary.startsWith(QLatin1String("sentence")))
        return shown.sentences;
    return shown.text.isEmpty() ? QStringList{} : QStringList{shown.text};
}

// AT-SPI's answer: the piece that holds `offset` (at the end, the one that
// ends there, but no character), the one before it or the one after it;
// nothing before the first or after the last, at that edge; nothing at all
// past the end.
Answer expected(const Shown& shown, const QString& boundary, const QString& side, int offset) {
    const QStringList pieces = piecesOf(shown, boundary);
    const int n = int(shown.text.size());
    if (offset < 0 || offset > n)
        return {};
    QList<int> starts{0};
    for (const QString& p : pieces)
        starts << starts.last() + int(p.size());
    int i = 0; // the piece at the offset
    while (i + 1 < int(pieces.size()) && starts.at(i + 1) <= offset)
        ++i;
    if (pieces.isEmpty() || (offset == n && boundary == QLatin1String("char"))) {
        if (side == QLatin1String("before") && n > 0)
            return {pieces.last(), starts.at(starts.size() - 2), n};
        return {QString(), n, n};
    }
    if (side == QLatin1String("before"))
        i -= 1;
    else if (side == QLatin1String("after"))
        i += 1;
    if (i < 0)
        return {QString(), 0, 0};
    if (i >= int(pieces.size()))
        return {QString(), n, n};
    return {pieces.at(i), starts.at(i), starts.at(i + 1)};
}

// The reader of another process's fields.
class FieldReader {
public:
    bool start(qint64 program) {
        _p.start("atspi_text.py", QStringLiteral("child:%1").arg(program), QStringLiteral("60"));
        return _p.waitReady(60000);
    }
    // The reader's answer to `request`, or none when it gave none in time.
    std::optional<QJsonObject> ask(const QJsonObject& request) {
        _replies.clear();
        _p.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        if (!waitUntil(
                [&] {
                    _p.take();
                    return !_replies.isEmpty() || _p.ended();
                },
                60000))
            return std::nullopt;
        _p.take();
        if (_replies.isEmpty())
            return std::nullopt;
        return _replies.takeFirst();
    }
    QString errors() { return _p.errors(); }

private:
    QList<QJsonObject> _replies;
    a11ytest::ReaderProcess _p{[this](const QJsonObject& o) { _replies << o; }};
};

class AtSpiTextTest : public a11ytest::FieldsTest {
protected:
    // The field of `role` (the one showing `showing`, else the first) given
    // `text` (else as it is): every answer at once and right, its caret and
    // selection as set.
    void expectAnswers(FieldReader& reader, const QString& role, const Shown& shown, bool given,
                       const QString& showing = {}) {
        SCOPED_TRACE(role.toStdString() + " \"" + shown.text.toStdString() + '"');
        QJsonObject request{{"role", role}};
        if (given)
            request.insert("text", shown.text);
        if (!showing.isEmpty())
            request.insert("showing", showing);
        const std::optional<QJsonObject> reply = reader.ask(request);
        ASSERT_TRUE(reply) << "no reply: " << reader.errors().toStdString();
        ASSERT_FALSE(reply->contains("missing")) << "no such field";
        const QJsonArray late = reply->value("late").toArray();
        ASSERT_TRUE(late.isEmpty())
            << "no answer within a second: text " << late.at(0).toString().toStdString()
            << " offset " << late.at(2).toInt() << ", " << late.at(1).toString().toStdString()
            << "; the program answers nothing more";
        const bool hidden = role == QLatin1String("password text");
        EXPECT_EQ(reply->value("count").toInt(), shown.text.size());
        EXPECT_EQ(reply->value("shown").toString(), hidden ? QString() : shown.text);
        int wrong = 0;
        for (const QJsonValue& v : reply->value("answers").toArray()) {
            const QJsonArray a = v.toArray();
            const QString side = a.at(0).toString();
            const QString boundary = a.at(1).toString();
            const int offset = a.at(2).toInt();
            const Answer got{a.at(3).toString(), a.at(4).toInt(), a.at(5).toInt()};
            // A hidden text tells nothing of itself.
            const Answer want = hidden ? Answer{} : expected(shown, boundary, side, offset);
            EXPECT_LT(a.at(6).toDouble(), 1000.0)
                << side.toStdString() << ' ' << boundary.toStdString() << ' ' << offset;
            if (got != want && ++wrong <= 12)
                ADD_FAILURE() << "text " << side.toStdString() << " offset " << offset << ", "
                              << boundary.toStdString() << ": got " << ::testing::PrintToString(got)
                              << ", want " << ::testing::PrintToString(want);
        }
        EXPECT_EQ(wrong, 0) << "wrong answers";
        EXPECT_EQ(reply->value("answers").toArray().size(), (shown.text.size() + 2) * 3 * 7);
        const QJsonArray caret = reply->value("caret").toArray();
        EXPECT_EQ(caret.at(1).toInt(), caret.at(0).toInt()) << "the caret as set";
        if (shown.text.size() >= 3) {
            EXPECT_EQ(reply->value("selection").toArray(), (QJsonArray{1, 3, 0}))
                << "the selection as set, then gone";
        }
    }
};

} // namespace

// Run by the cases below only: the program they read.
TEST_F(AtSpiTextTest, DISABLED_ShowsItsFields) {
    showFieldsUntilInputCloses();
}

TEST_F(AtSpiTextTest, TheSignInFieldsAnswerEveryTextQuestionAtOnce) {
    a11ytest::FieldsProgram program("AtSpiTextTest", QStringLiteral("login"));
    ASSERT_TRUE(program.shown()) << program.output().constData();
    FieldReader reader;
    ASSERT_TRUE(reader.start(program.pid())) << reader.errors().toStdString();
    const QList<Shown> texts{
        {QString(), {}, {}},
        {QStringLiteral("demo"), {"demo"}, {"demo"}},
        {QStringLiteral("Office KVM "), {"Office ", "KVM "}, {"Office KVM "}},
        {QStringLiteral("你好。世界"), {"你", "好。", "世", "界"}, {"你好。", "世界"}},
    };
    for (const Shown& shown : texts)
        ASSERT_NO_FATAL_FAILURE(expectAnswers(reader, QStringLiteral("text"), shown, true));
    ASSERT_NO_FATAL_FAILURE(expectAnswers(reader, QStringLiteral("password text"),
                                          {QStringLiteral("Demo 1234"), {}, {}}, true));
}

TEST_F(AtSpiTextTest, DeviceInfosNameAnswersAtItsEndInChinese) {
    a11ytest::FieldsProgram program("AtSpiTextTest", QStringLiteral("device-info"));
    ASSERT_TRUE(program.shown()) << program.output().constData();
    FieldReader reader;
    ASSERT_TRUE(reader.start(program.pid())) << reader.errors().toStdString();
    const QString name = QStringLiteral("Office KVM");
    ASSERT_NO_FATAL_FAILURE(expectAnswers(reader, QStringLiteral("text"),
                                          {name, {"Office ", "KVM"}, {name}}, false, name));
}
