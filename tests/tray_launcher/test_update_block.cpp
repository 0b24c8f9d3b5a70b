// The update-status block: made by the launcher, written by an updater in another process, read
// under the updater's lock with a bounded wait; hostile block files are refused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <chrono>
#include <csignal>

#include "child_deadline.h"
#include "tray_fixture.h"
#include "vx_msg.h"

namespace {

const QString kName = QString::fromUtf16(kUpdateStatusBlockName);
// The updater stand-in's "hold" lets go by itself after this (it ends).
constexpr int kUpdateWriterHoldsMs = 60000;

class UpdateBlockTest : public TrayTest {
protected:
    QString BlockPath() const { return Session() + "/" + kName; }
    QString LockPath() const { return BlockPath() + "Mutex"; }

    // Another program of the session that keeps the block open (a shared lock on the holders'
    // file), so that the launcher takes a placed block as it is.
    platform::UniqueFd HoldBlock() const {
        MakeSession();
        platform::UniqueFd fd(::open(QFile::encodeName(BlockPath() + "Holders").constData(),
                                     O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_TRUE(fd.Valid() && ::flock(fd.Get(), LOCK_SH) == 0);
        return fd;
    }

    void MakeSession() const {
        QDir().mkpath(Session());
        ::chmod(QFile::encodeName(Session()).constData(), 0700);
    }
    // A block file placed before the launcher opens it.
    void PlaceBlock(const QByteArray& content, mode_t mode = 0600) const {
        MakeSession();
        QFile f(BlockPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        ::chmod(QFile::encodeName(BlockPath()).constData(), mode);
    }
    static QByteArray WithStatus(qsizetype size, uint32_t status) {
        QByteArray b(size, '\0');
        qToLittleEndian(status, b.data() + 24);
        return b;
    }

    // Runs the updater stand-in; with "hold", returns once it holds the lock.
    void StartWriter(QProcess& p, const QStringList& args) const {
        p.start(UPDATE_WRITER, QStringList{Session()} + args);
        ASSERT_TRUE(p.waitForStarted());
    }
    void Write(uint32_t status) const {
        QProcess p;
        StartWriter(p, {"write", QString::number(status)});
        ASSERT_TRUE(p.waitForFinished());
        ASSERT_EQ(p.exitCode(), 0);
        EXPECT_EQ(p.readAllStandardOutput(), "written\n");
    }

    // A record filled with a mark, to show what a read left untouched.
    static UpdateStatusBlock Marked() {
        UpdateStatusBlock r;
        r.bytes.fill(0xAB);
        return r;
    }
};

TEST_F(UpdateBlockTest, TheLauncherMakesAZeroBlockThatAnUpdaterInAnotherProcessMarksFinished) {
    VXMsg msg;
    EXPECT_TRUE(msg.Open(kName));
    EXPECT_TRUE(msg.SharedMemory().IsMapped());
    EXPECT_FALSE(msg.SharedMemory().AlreadyExisted());
    EXPECT_EQ(msg.SharedMemory().MutexName(), kName + "Mutex");
    EXPECT_EQ(TempFolder::ReadFile(BlockPath()), QByteArray(1024, '\0'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(BlockPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UpdateStatusBlock record = Marked();
    ASSERT_TRUE(msg.Read(record));
    EXPECT_EQ(record.Status(), 0u);
    // Only the block's 1024 bytes are copied; the rest of the record is as the caller left it.
    EXPECT_EQ(record.bytes[1023], 0);
    EXPECT_EQ(record.bytes[1024], 0xAB);
    EXPECT_EQ(record.bytes.back(), 0xAB);

    for (uint32_t status : {2103u, 0u, 2104u}) {
        Write(status);
        UpdateStatusBlock r;
        ASSERT_TRUE(msg.Read(r));
        EXPECT_EQ(r.Status(), status);
    }
    const QByteArray bytes = TempFolder::ReadFile(BlockPath());
    EXPECT_EQ(bytes.mid(24, 4), QByteArray("\x38\x08\x00\x00", 4));

    // A second opener finds the block as it is.
    VXMsg again;
    again.Open(kName);
    EXPECT_TRUE(again.SharedMemory().AlreadyExisted());
    UpdateStatusBlock r;
    ASSERT_TRUE(again.Read(r));
    EXPECT_EQ(r.Status(), kUpdateFinished);
}

TEST_F(UpdateBlockTest, TheManualsShellUpdaterMarksTheUpdateFinishedWhileTheLauncherRuns) {
    // The example of the tray launcher's manual, as an updater would run it.
    const QString script = R"(umask 077
dir="${PCVESTRA_SESSION_DIR:-${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/pcvestra-desktop}}"
dir="${dir:-/tmp/pcvestra-desktop-$(id -u)}"
block="$dir/VXUPDATE_SERVER_CONSOLE_FILEUPDATE"
flock "${block}Mutex" sh -c 'truncate -s ">1024" "$1" &&
  printf "\070\010\000\000" | dd of="$1" bs=1 seek=24 conv=notrunc status=none' _ "$block"
)";
    const QByteArray manual =
        TempFolder::ReadFile(QStringLiteral(VX_SOURCE_DIR "/docs/VX60TRAY.md"));
    ASSERT_TRUE(manual.contains(script.toUtf8())) << "the manual's example changed";
    for (const bool launcherFirst : {true, false}) {
        QFile::remove(BlockPath());
        MakeSession();
        VXMsg msg;
        if (launcherFirst) msg.Open(kName);
        QProcess sh;
        sh.start("/bin/sh", {"-c", script});
        ASSERT_TRUE(sh.waitForFinished());
        ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        if (!launcherFirst) msg.Open(kName);
        UpdateStatusBlock record;
        ASSERT_TRUE(msg.Read(record)) << launcherFirst;
        // Written before the launcher started, with no program holding it: an earlier run's.
        EXPECT_EQ(record.Status(), launcherFirst ? kUpdateFinished : 0u) << launcherFirst;
        EXPECT_EQ(QFileInfo(BlockPath()).size(), 1024) << launcherFirst;
    }
}

TEST_F(UpdateBlockTest, AHeldLockTimesOutAsNotFinishedAndChangesNothing) {
    VXMsg msg;
    msg.Open(kName);
    Write(kUpdateFinished);
    QProcess holder;
    StartWriter(holder, {"hold"});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine(), "held\n");

    UpdateStatusBlock record = Marked();
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(msg.Read(record));
    // It waited its time and gave up while the lock was still held: a read that waited for the
    // holder would get the lock only when the holder gives up by itself, a minute on.
    EXPECT_GE(waited.elapsed(), kUpdateLockWaitMs - 50);
    EXPECT_LT(waited.elapsed(), kUpdateWriterHoldsMs);
    EXPECT_EQ(record.bytes, Marked().bytes);

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    ASSERT_TRUE(msg.Read(record));
    EXPECT_EQ(record.Status(), kUpdateFinished);
}

TEST_F(UpdateBlockTest, TheLockOfADeadHolderIsFree) {
    VXMsg msg;
    msg.Open(kName);
    QProcess holder;
    StartWriter(holder, {"hold"});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    UpdateStatusBlock record;
    EXPECT_TRUE(msg.Read(record));
}

TEST_F(UpdateBlockTest, BlockFilesOfOtherSizesAreMappedOverTheirStartOrNotAtAll) {
    const struct {
        const char* what;
        QByteArray content;
        bool mapped;
        uint32_t status;
        qsizetype sizeAfter;
    } cases[] = {
        {"empty: made 1024 bytes", QByteArray(), true, 0, 1024},
        {"larger: its first 1024 bytes", WithStatus(4096, kUpdateFinished), true, kUpdateFinished,
         4096},
        {"exactly 1024 bytes", WithStatus(1024, 2103), true, 2103, 1024},
        {"smaller: not mapped", WithStatus(1023, kUpdateFinished), false, 0, 1023},
    };
    const platform::UniqueFd held = HoldBlock();
    for (const auto& c : cases) {
        PlaceBlock(c.content);
        VXMsg msg;
        EXPECT_TRUE(msg.Open(kName)) << c.what;
        EXPECT_EQ(msg.SharedMemory().IsMapped(), c.mapped) << c.what;
        UpdateStatusBlock record = Marked();
        EXPECT_EQ(msg.Read(record), c.mapped) << c.what;
        if (c.mapped) {
            EXPECT_EQ(record.Status(), c.status) << c.what;
        } else {
            EXPECT_EQ(record.bytes, Marked().bytes) << c.what;
        }
        EXPECT_EQ(QFileInfo(BlockPath()).size(), c.sizeAfter) << c.what;
        QFile::remove(BlockPath());
    }
}

TEST_F(UpdateBlockTest, HostileBlockFilesAreRefused) {
    const bool root = ::geteuid() == 0;
    const QString elsewhere = folder.Path() + "elsewhere";
    const struct {
        const char* what;
        std::function<bool()> make;  // false: case not possible here
    } cases[] = {
        {"writable by group",
         [&] {
             PlaceBlock(WithStatus(1024, kUpdateFinished), 0620);
             return true;
         }},
        {"writable by others",
         [&] {
             PlaceBlock(WithStatus(1024, kUpdateFinished), 0602);
             return true;
         }},
        {"a link to a private file",
         [&] {
             MakeSession();
             QFile f(elsewhere);
             f.open(QIODevice::WriteOnly);
             f.write(WithStatus(1024, kUpdateFinished));
             f.close();
             return QFile::link(elsewhere, BlockPath());
         }},
        {"a folder",
         [&] {
             MakeSession();
             return QDir().mkdir(BlockPath());
         }},
        {"a FIFO",
         [&] {
             MakeSession();
             return ::mkfifo(QFile::encodeName(BlockPath()).constData(), 0600) == 0;
         }},
        {"owned by another user",
         [&] {
             if (!root) return false;
             PlaceBlock(WithStatus(1024, kUpdateFinished));
             return ::chown(QFile::encodeName(BlockPath()).constData(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        if (!c.make()) continue;
        VXMsg msg;
        EXPECT_TRUE(msg.Open(kName)) << c.what;
        EXPECT_FALSE(msg.SharedMemory().IsMapped()) << c.what;
        UpdateStatusBlock record = Marked();
        EXPECT_FALSE(msg.Read(record)) << c.what;
        EXPECT_EQ(record.bytes, Marked().bytes) << c.what;
        QFile::remove(BlockPath());
        QDir().rmdir(BlockPath());
        QFile::remove(elsewhere);
    }
    // The linked file was never written through.
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(UpdateBlockTest, AnUnsafeSessionFolderMapsNothing) {
    QDir().mkpath(Session());
    ::chmod(QFile::encodeName(Session()).constData(), 0755);
    VXMsg msg;
    msg.Open(kName);
    EXPECT_FALSE(msg.SharedMemory().IsMapped());
    UpdateStatusBlock record;
    EXPECT_FALSE(msg.Read(record));
    EXPECT_FALSE(QFileInfo::exists(BlockPath()));
}

TEST_F(UpdateBlockTest, WithoutItsLockFileTheBlockIsReadUnlocked) {
    MakeSession();
    // A link where the lock file belongs cannot be opened: the block goes on without a mutex.
    ASSERT_TRUE(QFile::link(folder.Path() + "nowhere", LockPath()));
    PlaceBlock(WithStatus(1024, kUpdateFinished));
    const platform::UniqueFd held = HoldBlock();
    VXMsg msg;
    msg.Open(kName);
    EXPECT_FALSE(msg.SharedMemory().HasMutex());
    UpdateStatusBlock record;
    ASSERT_TRUE(msg.Read(record));
    EXPECT_EQ(record.Status(), kUpdateFinished);
}

TEST_F(UpdateBlockTest, ABlockCutAfterMappingReadsAsNotFinishedWithoutAFault) {
    VXMsg msg;
    msg.Open(kName);
    ASSERT_TRUE(msg.SharedMemory().IsMapped());
    ASSERT_EQ(::truncate(QFile::encodeName(BlockPath()).constData(), 10), 0);
    UpdateStatusBlock record = Marked();
    EXPECT_FALSE(msg.Read(record));
    EXPECT_EQ(record.bytes, Marked().bytes);
}

TEST_F(UpdateBlockTest, ABlockLeftByProgramsThatEndedReadsAsZerosAtTheLaunchersStart) {
    // Left by an earlier run: finished, and every other byte set.
    QByteArray stale(1024, '\x5A');
    qToLittleEndian(kUpdateFinished, stale.data() + 24);
    enum Holder { kNone, kAlive, kDied, kWriting };
    const struct {
        const char* what;
        Holder holder;
        bool zeroed;
    } cases[] = {
        {"no other holder", kNone, true},
        {"another holder alive", kAlive, false},
        {"the other holder died", kDied, true},
        // An updater that writes the block now (it holds the block's lock, not a holder's):
        // what it writes is no leftover.
        {"an updater writing", kWriting, false},
    };
    for (const auto& c : cases) {
        PlaceBlock(stale);
        // Another program of the session that keeps the block open.
        platform::SharedBlock other;
        if (c.holder == kAlive) {
            ASSERT_TRUE(other.Open(kName, kUpdateStatusBlockSize));
        }
        if (c.holder == kDied) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SetChildDeadline("the block holder was never ended");
                platform::SharedBlock held;
                if (!held.Open(kName, kUpdateStatusBlockSize)) ::_exit(1);
                ::close(ready[1]);  // holds the block now
                ::pause();
                ::_exit(0);
            }
            ::close(ready[1]);
            char byte;
            EXPECT_EQ(::read(ready[0], &byte, 1), 0);
            ::close(ready[0]);
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        }
        platform::BlockMutex updater;
        if (c.holder == kWriting) {
            ASSERT_TRUE(updater.Open(QString(kName) + "Mutex"));
            ASSERT_TRUE(updater.Lock(0));
        }
        VXMsg launcher;
        launcher.Open(kName);
        updater.Close();
        UpdateStatusBlock record;
        ASSERT_TRUE(launcher.Read(record)) << c.what;
        EXPECT_EQ(record.Status(), c.zeroed ? 0u : kUpdateFinished) << c.what;
        const QByteArray after = TempFolder::ReadFile(BlockPath());
        EXPECT_EQ(after, c.zeroed ? QByteArray(1024, '\0') : stale) << c.what;
        QFile::remove(BlockPath());
    }
}

TEST_F(UpdateBlockTest, AFileCutAndRegrownWhileItIsReadNeverKillsTheReader) {
    // Any program of the session may write the file, also wrongly. The reader runs in a child,
    // so that a fault ends the child and this test sees it.
    VXMsg msg;
    msg.Open(kName);
    ASSERT_TRUE(msg.SharedMemory().IsMapped());
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        SetChildDeadline("a read of the block did not return");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int whole = 0;
        while (std::chrono::steady_clock::now() < until) {
            UpdateStatusBlock record;
            if (msg.Read(record)) ++whole;
        }
        ::_exit(whole > 0 ? 0 : 1);
    }
    const int fd = ::open(QFile::encodeName(BlockPath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(reader, &status, WNOHANG)) == 0) {
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::ftruncate(fd, kUpdateStatusBlockSize), 0);
    }
    ::close(fd);
    ASSERT_EQ(ended, reader);
    EXPECT_FALSE(WIFSIGNALED(status)) << "the reader died of signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFEXITED(status) && WEXITSTATUS(status) == kChildDeadlineStatus
                ? "a read did not return"
                : "no read was whole");
}

}  // namespace
