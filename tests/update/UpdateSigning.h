#pragma once

#include <QByteArray>
#include <QString>

// Base64 of the Ed25519 signature of data with the PEM private key at path.
QByteArray signWith(const QString& privateKeyPath, const QByteArray& data);
