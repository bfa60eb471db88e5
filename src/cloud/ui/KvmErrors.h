#pragma once

#include "cloud/ui/ErrorInfo.h"

#include <QList>

// The cloud's error codes and their messages.  Built anew on every use, so
// the messages are those of the language current at that moment.
class KvmErrors {
public:
    static constexpr int kRowCount = 104;

    static QList<ErrorInfo> allErrors();
    // The two rows of the original e-mail check.
    static QList<ErrorInfo> verifyCodeErrors();
};
