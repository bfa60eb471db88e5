// A stored data file, and the protected record it may hold.

#include "core/Paths.h"
#include "core/PathsOptions.h"
#include "core/crypto/EncryptUtil.h"
#include "core/storage/StorageTool.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// One temporary folder for the whole run, made on the first call and kept in a function static so
// every input writes to the same place.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::ensureApplication();
    fuzzsupport::ensureHost();
    // Paths are pointed at the scratch folder before any path is read, so dataDir and dataFilePath
    // below resolve inside it.
    PathsOptions::install({.root = scratch().path()});
    Paths::ensureDir(Paths::dataDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    {
        // The file is written and closed within this block before getData reads it, so the reader
        // sees every byte of the input.
        QFile file(StorageTool::dataFilePath(StorageTool::kCloudPwd));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    (void)StorageTool::getData(StorageTool::kCloudPwd);
    // Built once, on the first input. The raw input is decrypted directly, and so is whatever
    // getData stored, but only when that value is a string.
    static const EncryptUtil crypto(QStringLiteral("fuzz-host"),
                                    QStringLiteral("0123456789abcdef0123456789abcdef"),
                                    QStringLiteral("salt"));
    (void)crypto.decrypt(QString::fromUtf8(bytes));
    if (auto stored = StorageTool::getData(StorageTool::kCloudPwd); stored && stored->isString())
        (void)crypto.decrypt(stored->toString());
    return 0;
}
