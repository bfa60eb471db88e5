// The private-file writer against real failures: a full filesystem (a small
// tmpfs of the case's own) and a file size limit, each failing in the final
// flush (a write the device buffers) and in the write itself.
#include "core/storage/PrivateFile.h"

#include "tests/core_storage/StorageTestUtil.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using storagetest::mode;

namespace {

// A tmpfs of `bytes` mounted on `dir` while alive.
class SmallFilesystem {
public:
    SmallFilesystem(const QString& dir, qint64 bytes) : dir_(dir.toLocal8Bit()) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        ok_ = ::mount("tmpfs", dir_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                      options.constData()) == 0;
    }
    ~SmallFilesystem() {
        if (ok_)
            ::umount2(dir_.constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool ok() const { return ok_; }

private:
    QByteArray dir_;
    bool ok_ = false;
};

// The umask of the case; the widest one shows a mode that is not set.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(PrivateFile, WritesTheWholeFileForItsOwnerOnly) {
    Umask open(0);
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/private-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(testsupport::writeFile(shared, "was readable by everyone"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0666), 0);
    ASSERT_EQ(mode(shared), 0666);

    // Small enough to be buffered, and larger than the buffer.
    const QByteArray small("a secret");
    const QByteArray large(256 * 1024, 's');
    EXPECT_EQ(PrivateFile::write(fresh, small), QString());
    EXPECT_EQ(PrivateFile::write(shared, large), QString());
    EXPECT_EQ(testsupport::readFile(fresh), small);
    EXPECT_EQ(testsupport::readFile(shared), large);
    EXPECT_EQ(mode(fresh), 0600);
    EXPECT_EQ(mode(shared), 0600);
    EXPECT_EQ(entries(dir.path()), (QStringList{"fresh", "shared"}));

    // A folder that is not there is an error, not a crash.
    EXPECT_NE(PrivateFile::write(dir.filePath(QStringLiteral("missing/file")), small), QString());
}

TEST(PrivateFile, AWriteThatFailsLeavesTheFileAsItWas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small filesystem needs root";
    const QByteArray before("the old contents\n");
    // 8 KiB is held in the device's buffer, so it fails only in the final
    // flush; 64 KiB goes to the disk at once and fails in the write.
    const QList<qsizetype> sizes{8 * 1024, 64 * 1024};
    enum class Cause { fullFilesystem, sizeLimit };
    for (const Cause cause : {Cause::fullFilesystem, Cause::sizeLimit}) {
        for (const qsizetype size : sizes) {
            SCOPED_TRACE(
                QStringLiteral("%1, %2 bytes")
                    .arg(cause == Cause::fullFilesystem ? "full filesystem" : "file size limit")
                    .arg(size)
                    .toStdString());
            QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/private-XXXXXX"));
            ASSERT_TRUE(dir.isValid());
            // Four pages: the old file takes one and the filler two, so one
            // is left.
            SmallFilesystem disk(dir.path(), 16 * 1024);
            ASSERT_TRUE(disk.ok()) << "mount: " << std::strerror(errno);
            const QString path = dir.filePath(QStringLiteral("file"));
            ASSERT_TRUE(testsupport::writeFile(path, before));
            ASSERT_TRUE(
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            std::optional<storagetest::FileSizeLimit> limit;
            if (cause == Cause::fullFilesystem)
                ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("filler")),
                                                   QByteArray(8 * 1024, 'f')));
            else
                ASSERT_TRUE(limit.emplace(4096).ok());

            const QString error = PrivateFile::write(path, QByteArray(size, 'n'));
            limit.reset();
            EXPECT_NE(error, QString());
            EXPECT_EQ(testsupport::readFile(path), before);
            EXPECT_EQ(mode(path), 0600);
            // No temporary file is left behind.
            QStringList expected{"file"};
            if (cause == Cause::fullFilesystem)
                expected.append("filler");
            EXPECT_EQ(entries(dir.path()), expected);
        }
    }
}
