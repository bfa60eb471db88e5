/*
 * Reads this computer's machine identifier and host name from the files DesktopInfoSources names,
 * and adds kernel and memory figures to build the facts map for the start-up query. The map is
 * kept in a ServiceHost slot together with the sources it came from. makeIn places that slot in
 * the host's order and loadInfo fills it; clientId, clientName and deviceFacts read only the kept
 * map. Kept facts count only while the installed sources equal the recorded ones.
 */
#include "core/device/DesktopInfoUtil.h"

#include "base/ServiceHost.h"
#include "core/device/DesktopInfoSources.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <QtDebug>

namespace {

// The facts of the run (a ServiceHost service), with the files they were read from.
struct Kept {
    DesktopInfoSources sources;
    std::optional<QVariantMap> facts;
};

// The kept facts while they come from the files in use; none before the first load.
const std::optional<QVariantMap>& keptFacts() {
    // The function returns by reference, so the "absent" answer needs a static that outlives the
    // call.
    static const std::optional<QVariantMap> none;
    const Kept* kept = ServiceHost::find<Kept>();
    if (!kept || !(kept->sources == DesktopInfoSources::current()))
        return none;
    return kept->facts;
}

std::optional<QString> firstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Both files are one short line; a bound keeps a hostile file from costing much.
    const QByteArray line = file.readLine(4096);
    // Text mode and trimming drop the line end and any surrounding spaces. An empty file gives an
    // empty string; only a file that cannot be opened gives none.
    return QString::fromUtf8(line).trimmed();
}

qint64 memoryMegabytes() {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(256);
        if (line.startsWith("MemTotal:")) {
            // Example: "MemTotal:       16318480 kB" simplifies to three words, and 16318480 /
            // 1024 gives 15936 MB. A missing line or file gives 0.
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts.at(1).toLongLong() / 1024 : 0;
        }
    }
    return 0;
}

} // namespace

QString DesktopInfoUtil::deriveDeviceId(const QString& machineId) {
    // A keyed SHA-256 HMAC of the identifier; its first 16 bytes become the UUID, and the same
    // identifier gives the same UUID on every run.
    QByteArray digest =
        QMessageAuthenticationCode::hash(QByteArrayLiteral("tessaro-device-id"), machineId.toUtf8(),
                                         QCryptographicHash::Sha256)
            .left(16);
    // Mark it as an RFC 9562 custom (version 8) identifier.
    digest[6] = static_cast<char>((digest.at(6) & 0x0f) | 0x80);
    // Byte 6 keeps its low nibble under version 8; byte 8 keeps its low six bits under the variant
    // bits 10.
    digest[8] = static_cast<char>((digest.at(8) & 0x3f) | 0x80);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

std::optional<DesktopInfoUtil::MachineIdentity> DesktopInfoUtil::readMachineIdentity() {
    const DesktopInfoSources sources = DesktopInfoSources::current();
    const auto machineId = firstLine(sources.machineIdFile);
    // 32 hex digits; anything else ("uninitialized", empty) is no identity.
    static const QRegularExpression valid(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{32}")));
    if (!machineId || !valid.match(*machineId).hasMatch())
        return std::nullopt;
    // The host-name file may be missing or empty; in that case the system's host name is used.
    QString name = firstLine(sources.hostnameFile).value_or(QString());
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    // Lower-cased so that the derived device id does not depend on the case of the hex digits in
    // the file.
    return MachineIdentity{name, machineId->toLower()};
}

std::optional<QVariantMap> DesktopInfoUtil::readDeviceFacts() {
    const auto identity = readMachineIdentity();
    if (!identity)
        return std::nullopt;
    // Example: kernel "6.8.0-45-generic" splits into "6", "8" and "0-45-generic", and the parts
    // before "-" give 6, 8 and 0. Missing parts give 0.
    const QStringList kernel = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    const auto kernelPart = [&kernel](int i) {
        return i < kernel.size() ? kernel.at(i).section(QLatin1Char('-'), 0, 0).toInt() : 0;
    };
    // The keys the start-up query reports; those with no meaning here stay empty.
    QVariantMap facts;
    facts.insert(QStringLiteral("computerName"), identity->computerName);
    facts.insert(QStringLiteral("numberOfCores"), QThread::idealThreadCount());
    facts.insert(QStringLiteral("systemMemoryInMegabytes"), memoryMegabytes());
    facts.insert(QStringLiteral("userName"), qEnvironmentVariable("USER"));
    facts.insert(QStringLiteral("majorVersion"), kernelPart(0));
    facts.insert(QStringLiteral("minorVersion"), kernelPart(1));
    facts.insert(QStringLiteral("buildNumber"), kernelPart(2));
    facts.insert(QStringLiteral("platformId"), 0);
    facts.insert(QStringLiteral("csdVersion"), QString());
    facts.insert(QStringLiteral("servicePackMajor"), 0);
    facts.insert(QStringLiteral("servicePackMinor"), 0);
    facts.insert(QStringLiteral("suitMask"), 0);
    facts.insert(QStringLiteral("productType"), 0);
    facts.insert(QStringLiteral("reserved"), 0);
    facts.insert(QStringLiteral("buildLab"), QSysInfo::kernelVersion());
    facts.insert(QStringLiteral("buildLabEx"), QSysInfo::kernelVersion());
    facts.insert(QStringLiteral("digitalProductId"), QByteArray());
    facts.insert(QStringLiteral("displayVersion"), QSysInfo::productVersion());
    facts.insert(QStringLiteral("editionId"), QSysInfo::productType());
    facts.insert(QStringLiteral("installDate"), QVariant());
    facts.insert(QStringLiteral("productId"), QString());
    facts.insert(QStringLiteral("productName"), QSysInfo::prettyProductName());
    facts.insert(QStringLiteral("registeredOwner"), QString());
    facts.insert(QStringLiteral("releaseId"), QSysInfo::productVersion());
    facts.insert(QStringLiteral("deviceId"), deriveDeviceId(identity->machineId));
    return facts;
}

void DesktopInfoUtil::loadInfo() {
    // Facts already kept from the sources in use need no new read. A kept failure counts as
    // absent, so a later call reads again.
    if (keptFacts())
        return;
    const DesktopInfoSources sources = DesktopInfoSources::current();
    auto facts = readDeviceFacts();
    Kept& kept = ServiceHost::get<Kept>();
    // The sources are recorded even when the read failed, so facts from earlier files are dropped
    // either way.
    kept.sources = sources;
    kept.facts.reset();
    if (!facts) {
        qWarning().noquote() << "Failed to get platform info.";
        return;
    }
    kept.facts = std::move(facts);
}

void DesktopInfoUtil::makeIn(ServiceHost& host) {
    host.makeInOrder<Kept>();
}

std::optional<QVariantMap> DesktopInfoUtil::deviceFacts() {
    return keptFacts();
}

namespace {
std::optional<QString> fact(const char* key) {
    const auto& facts = keptFacts();
    if (!facts)
        return std::nullopt;
    const QVariant value = facts->value(QLatin1String(key));
    // A missing key or an empty value, such as an empty host name, counts as no fact.
    if (!value.isValid() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}
} // namespace

std::optional<QString> DesktopInfoUtil::clientId() {
    return fact("deviceId");
}

std::optional<QString> DesktopInfoUtil::clientName() {
    return fact("computerName");
}
