/*
 * Reads the signed-in user from JSON and writes it back as ordered JSON. Every member is an
 * optional text except security, which is read as an integer. Any wrong-typed member fails the
 * whole read. An empty phone or email is normalized to absent after reading.
 */
#include "models/UserInfoM.h"

#include "models/JsonRead.h"

std::optional<UserInfoM> UserInfoM::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    UserInfoM u;
    // The || chain stops at the first wrong-typed member; the reading order here differs from the
    // field declaration order.
    if (!text(json, QStringLiteral("id"), u.id, error) ||
        !text(json, QStringLiteral("username"), u.username, error) ||
        !text(json, QStringLiteral("nickname"), u.nickname, error) ||
        !text(json, QStringLiteral("phone"), u.phone, error) ||
        !text(json, QStringLiteral("company"), u.company, error) ||
        !text(json, QStringLiteral("email"), u.email, error) ||
        !text(json, QStringLiteral("region"), u.region, error) ||
        !text(json, QStringLiteral("firstname"), u.firstname, error) ||
        !text(json, QStringLiteral("lastname"), u.lastname, error) ||
        !integer(json, QStringLiteral("security"), u.security, error))
        return std::nullopt;
    // After this reset, toOrderedJson writes null rather than "" for these two members.
    if (u.phone && u.phone->isEmpty())
        u.phone.reset();
    if (u.email && u.email->isEmpty())
        u.email.reset();
    return u;
}

OrderedJson UserInfoM::toOrderedJson() const {
    OrderedJson j;
    // Every member is written, absent ones as null; this call order fixes the member order in the
    // text.
    j.add(QStringLiteral("id"), id)
        .add(QStringLiteral("username"), username)
        .add(QStringLiteral("nickname"), nickname)
        .add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("company"), company)
        .add(QStringLiteral("email"), email)
        .add(QStringLiteral("region"), region)
        .add(QStringLiteral("firstname"), firstname)
        .add(QStringLiteral("lastname"), lastname)
        .add(QStringLiteral("security"), security);
    return j;
}
