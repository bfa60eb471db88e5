#pragma once

#include <QString>

// One line on the service's stderr (the journal under systemd).
void serviceLog(const QString& text);
