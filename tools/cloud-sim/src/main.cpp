// tessaro-cloud-sim: the local cloud simulator as a program of its own.
#include "tools/cloud-sim/src/CloudSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // The application object must exist before the parser processes the arguments. app.exec() at
    // the end runs its event loop until the program quits.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-cloud-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the Tessaro cloud API over HTTPS on the loopback interface."));
    parser.addHelpOption();
    // The default "18443" makes values(port) non-empty even without --port, so takeFirst below
    // always has an element.
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Port to listen on (0: any free port); repeat it to serve on more ports."),
        QStringLiteral("N"), QStringLiteral("18443"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("TLS certificate (PEM)."),
                                  QStringLiteral("FILE"), cloudsim::SimOptions::defaultCertFile());
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("TLS private key (PEM)."),
                                 QStringLiteral("FILE"), cloudsim::SimOptions::defaultKeyFile());
    const QCommandLineOption rsaKey(
        QStringLiteral("rsa-key"),
        QStringLiteral("RSA private key for signatures and passwords (PEM)."),
        QStringLiteral("FILE"), cloudsim::SimOptions::defaultRsaKeyFile());
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Keep accounts and devices in this JSON file."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Also append the log to this file."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption versionFile(
        QStringLiteral("version-file"),
        QStringLiteral("Publish this JSON file as the version file of every build channel."),
        QStringLiteral("FILE"));
    parser.addOptions({port, cert, key, rsaKey, state, log, versionFile});
    // process() handles --help, and it exits on unknown options or missing values before anything
    // below runs.
    parser.process(app);

    // The first --port is the main one; any further one serves the same cloud.
    QList<quint16> ports;
    for (const QString& value : parser.values(port)) {
        bool portOk = false;
        // toUInt rejects signs and non-numbers. The range check stops a value such as 70000 from
        // wrapping in the quint16 cast.
        const uint portValue = value.toUInt(&portOk);
        if (!portOk || portValue > 65535) {
            std::fprintf(stderr, "tessaro-cloud-sim: --port takes a number from 0 to 65535\n");
            // Exit code 2 marks a bad argument, distinct from 1 for a failed start.
            return 2;
        }
        ports.append(quint16(portValue));
    }

    cloudsim::SimOptions options;
    // Removes the first port so alsoPorts holds only the extra ones: --port 1 --port 2 gives port
    // 1 and alsoPorts [2].
    options.port = ports.takeFirst();
    options.alsoPorts = ports;
    options.certFile = parser.value(cert);
    options.keyFile = parser.value(key);
    options.rsaKeyFile = parser.value(rsaKey);
    // state, log and version-file have no defaults, so each reads as an empty string when not
    // given.
    options.stateFile = parser.value(state);
    options.logFile = parser.value(log);
    options.versionFile = parser.value(versionFile);

    cloudsim::CloudSimulator simulator;
    // On failure the reason is printed and the program exits with 1 without entering the event
    // loop.
    const cloudsim::StartResult started = simulator.start(options);
    if (!started.ok) {
        std::fprintf(stderr, "tessaro-cloud-sim: %s\n", qPrintable(started.error));
        return 1;
    }
    return app.exec();
}
