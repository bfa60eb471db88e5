/*
 * Discovers devices over mDNS: start() makes a fresh MdnsClient and runs _pass, which looks up PTR
 * records of the service type, then SRV records for each distinct instance, then TXT records for
 * each SRV. Each SRV/TXT pair goes through handleAnswer, and the whole result list is emitted
 * after each accepted one. A pass that ends normally, or fails as a restart pass, arms
 * _restartTimer; its tick calls stop(true), which drops the client and starts the next pass.
 * _scanning and _client are shared between the running pass and stop(), so the pass rechecks them
 * after every await.
 */
#include "device/discovery/MulticastDnsScan.h"

#include "core/log/LogData.h"
#include "core/process/Console.h"

#include <QPointer>
#include <QStringDecoder>

namespace {

const QString kServiceSuffix = QStringLiteral("._veltrix._tcp.local");

// Keeps the first record for each pointed-to name, compared case-insensitively, so
// "Den._veltrix._tcp.local" and "den._veltrix._tcp.local" lead to one SRV lookup.
QList<mdns::Record> distinctPtr(const QList<mdns::Record>& records) {
    QList<mdns::Record> out;
    for (const mdns::Record& r : records) {
        bool seen = false;
        for (const mdns::Record& o : out)
            seen = seen || o.ptrName.compare(r.ptrName, Qt::CaseInsensitive) == 0;
        if (!seen)
            out << r;
    }
    return out;
}

} // namespace

MulticastDnsScan::MulticastDnsScan(Options options) : _options(std::move(options)) {
    // The timer repeats, but start() stops it first thing, so each arming yields a single restart.
    _restartTimer.setSingleShot(false);
    connect(&_restartTimer, &QTimer::timeout, this, [this] { stop(true); });
}

MulticastDnsScan::~MulticastDnsScan() {
    if (_client)
        _client->stop();
}

QString MulticastDnsScan::instanceName(const QString& srvName) {
    // The search is case-sensitive: "Den._veltrix._tcp.local" gives "Den", and a name without the
    // suffix comes back whole.
    const qsizetype at = srvName.indexOf(kServiceSuffix);
    return at < 0 ? srvName : srvName.left(at);
}

QHash<QString, QString> MulticastDnsScan::parseTxt(const QString& text) {
    QHash<QString, QString> map;
    // For example " mn = X1 " gives "mn" → "X1" and "a=b=c" gives "a" → "b=c"; lines with no '='
    // are skipped.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || eq < 0)
            continue;
        map.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return map;
}

std::optional<LocalScanM> MulticastDnsScan::handleAnswer(const mdns::Record& srv,
                                                         const mdns::Record& txt) {
    const QHash<QString, QString> keys = parseTxt(txt.text());
    // Only answers that carry G, mn and mac, with t exactly "0x0005", count as devices.
    if (!keys.contains(QStringLiteral("G")) || !keys.contains(QStringLiteral("mn")) ||
        !keys.contains(QStringLiteral("mac")) ||
        keys.value(QStringLiteral("t")) != QLatin1String("0x0005"))
        return std::nullopt;
    QStringList shown;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        shown << it.key() + QStringLiteral(": ") + it.value();
    shown.sort();
    printConsoleLine(QStringLiteral("find info -----{") + shown.join(QStringLiteral(", ")) +
                     QLatin1Char('}'));

    // The mac key holds Base64 of UTF-8 text; if either decoding fails, the error is logged and
    // the record is still returned with an empty mac.
    QString mac;
    const auto decoded = QByteArray::fromBase64Encoding(
        keys.value(QStringLiteral("mac")).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        LogData::addLog(QStringLiteral("Error decoding mac: invalid Base64"));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(*decoded);
        if (utf8.hasError())
            LogData::addLog(QStringLiteral("Error decoding mac: not UTF-8 text"));
        else
            mac = text;
    }

    LocalScanM m;
    m.deviceID = keys.value(QStringLiteral("devid"));
    m.mac = mac;
    m.model = keys.value(QStringLiteral("mn"));
    if (keys.contains(QStringLiteral("v")))
        m.version = keys.value(QStringLiteral("v"));
    m.ip = srv.target;
    m.port = srv.port;
    m.isQNDev = keys.value(QStringLiteral("G")) == QLatin1String("1");
    m.name = instanceName(srv.name);
    return m;
}

void MulticastDnsScan::cleanDevices() {
    _results.clear();
    emit localResultChanged(_results);
}

QCoro::Task<> MulticastDnsScan::start(bool autoRloop) {
    if (_scanning)
        co_return;
    _restartTimer.stop();
    _scanning = true;
    emit isScaningChanged(true);
    if (!autoRloop)
        cleanDevices();
    // The lookup window comes from timings and overrides whatever the client options held.
    MdnsClient::Options options = _options.client;
    options.windowMs = _options.timings.windowMs;
    auto client = std::make_shared<MdnsClient>(options);
    // Set before the pass starts, so the pass's current() check recognises this client as the
    // active one.
    _client = client;
    co_await _pass(client, autoRloop);
}

QCoro::Task<> MulticastDnsScan::_pass(std::shared_ptr<MdnsClient> client, bool restartPass) {
    // True only while the scanner still exists (tested first through the QPointer, before any
    // member is read), is scanning, still owns this client and the client is not stopped; any
    // await can outlive these conditions.
    auto current = [this, self = QPointer<MulticastDnsScan>(this), client] {
        return self && _scanning && _client == client && !client->isStopped();
    };
    auto fail = [this, client, restartPass, current](const QString& error) {
        LogData::addLog(QStringLiteral("Start discovery error: ") + error);
        // Read before client->stop(), because current() tests isStopped(). A pass that is no
        // longer active stops only its own client and leaves the shared state alone.
        const bool mine = current();
        client->stop();
        if (!mine)
            return;
        _client.reset();
        if (restartPass) {
            _armRestart(); // the scan stays on; the next tick tries again
        } else {
            _restartTimer.stop();
            _scanning = false;
            emit isScaningChanged(false);
        }
    };

    QString error;
    if (!client->start(&error)) {
        fail(error);
        co_return;
    }
    const MdnsLookupResult ptrs =
        co_await client->lookup(QString::fromLatin1(serviceType), mdns::typePtr);
    if (!ptrs.error.isEmpty()) {
        fail(ptrs.error);
        co_return;
    }
    for (const mdns::Record& ptr : distinctPtr(ptrs.records)) {
        // Checked before every lookup, so a stop() or destruction during the previous await ends
        // the pass.
        if (!current())
            co_return;
        const MdnsLookupResult srvs = co_await client->lookup(ptr.ptrName, mdns::typeSrv);
        if (!srvs.error.isEmpty()) {
            fail(srvs.error);
            co_return;
        }
        for (const mdns::Record& srv : srvs.records) {
            if (!current())
                co_return;
            const MdnsLookupResult txts = co_await client->lookup(srv.name, mdns::typeTxt);
            if (!txts.error.isEmpty()) {
                fail(txts.error);
                co_return;
            }
            // Checked again after the TXT lookup, so a stopped scan publishes nothing.
            if (!current())
                co_return;
            for (const mdns::Record& txt : txts.records) {
                LogData::addLog(QStringLiteral("Find new device:") + txt.describe() +
                                QLatin1Char('}'));
                _accept(srv, txt);
            }
        }
    }
    // Only a pass that ran to the end while still active schedules the next one.
    if (current())
        _armRestart();
}

void MulticastDnsScan::_accept(const mdns::Record& srv, const mdns::Record& txt) {
    try {
        const std::optional<LocalScanM> m = handleAnswer(srv, txt);
        if (!m)
            return;
        // Appended even when an equal answer is already present; ScanManager collapses the entries
        // by device id.
        _results << *m;
        emit localResultChanged(_results);
    } catch (const std::exception& e) {
        LogData::addLog(QStringLiteral("Error handling service: ") + QString::fromUtf8(e.what()));
    }
}

void MulticastDnsScan::_armRestart() {
    _restartTimer.start(_options.timings.restartMs);
}

void MulticastDnsScan::stop(bool autoRloop) {
    if (!_scanning)
        return;
    if (_client)
        _client->stop();
    _client.reset();
    // _scanning is cleared first so that start()'s guard lets the restart through. start(true)
    // keeps the results, emits isScaningChanged(true) again and runs without being awaited.
    if (autoRloop) {
        _scanning = false;
        start(true);
    } else {
        _restartTimer.stop();
        _scanning = false;
        emit isScaningChanged(false);
    }
}
