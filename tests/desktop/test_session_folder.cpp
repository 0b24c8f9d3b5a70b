// The session folder: made private, refused when it is not.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "desktop_fixture.h"
#include "instance_lock.h"

namespace {

// The result holds the type bits as well as the permissions, so one comparison checks both. A link
// is reported as a link and not as its target, and 0, for a path that cannot be read, equals no
// mode expected here.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(DesktopTest, TheSessionFolderIsMadePrivateAndHoldsPrivateSockets) {
    // With an empty mask the system removes no permission bits, so the 0700 below has to come from
    // the code that creates the folder. The old mask is back before the peer starts.
    const mode_t oldMask = ::umask(0);
    const QString made = dt::SessionFolder();
    ::umask(oldMask);
    EXPECT_EQ(made, Session());
    EXPECT_EQ(ModeOf(Session()), S_IFDIR | 0700);

    Peer& peer = WindowsPeer({"Alpha"});
    EXPECT_EQ(ModeOf(SocketOf(peer.Pid())), S_IFSOCK | 0600);
}

TEST_F(DesktopTest, AnUnsafeSessionFolderIsRefused) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        // An empty result means that the case cannot be set up here, and the loop skips it.
        std::function<QString(const QString& base)> make;  // gives the value of the variable
    } cases[] = {
        {"open to its group",
         [](const QString& base) {
             QDir().mkdir(base);
             // This is mode 0750: the group may list and enter the folder but not write to it, and
             // even that is too much.
             QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup);
             return base;
         }},
        {"open to others",
         [](const QString& base) {
             QDir().mkdir(base);
             ::chmod(QFile::encodeName(base).constData(), 0701);
             return base;
         }},
        {"a link to a private folder",
         [](const QString& base) {
             // The target alone would be acceptable, being a folder with mode 0700, so the link is
             // the only reason left to refuse.
             QDir().mkdir(base + "-target");
             ::chmod(QFile::encodeName(base + "-target").constData(), 0700);
             QFile::link(base + "-target", base);
             return base;
         }},
        {"a file",
         [](const QString& base) {
             QFile f(base);
             f.open(QIODevice::WriteOnly);
             return base;
         }},
        {"a relative path", [](const QString&) { return QStringLiteral("relative/session"); }},
        {"owned by another user",
         [root](const QString& base) {
             QDir().mkdir(base);
             ::chmod(QFile::encodeName(base).constData(), 0700);
             // Only root can give a folder away. If that fails even for root, the case is skipped
             // too.
             if (root && ::chown(QFile::encodeName(base).constData(), 65534, 65534) != 0) {
                 return QString();
             }
             return root ? base : QString();  // skipped below without root
         }},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Each case gets a path of its own, so nothing left by one affects the next.
        const QString value = c.make(folder.Path() + QStringLiteral("case%1").arg(i++));
        if (value.isEmpty()) continue;
        ScopedEnv caseEnv("PCVESTRA_SESSION_DIR", value.toUtf8().constData());
        EXPECT_EQ(dt::SessionFolder(), QString()) << c.what;
        platform::InstanceLock lock;
        EXPECT_FALSE(lock.TryAcquire("VX60Tray")) << c.what;
        QWidget w;
        // Taking a lock and publishing a window would each leave a file in a usable folder, so
        // both are tried before looking inside.
        dt::Publish(&w);
        const QFileInfo info(value);
        // For the link the target is listed, since that is where files would have landed if the
        // link had been followed.
        const QDir inside(info.isSymLink() ? info.symLinkTarget() : value);
        EXPECT_TRUE(
            inside.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty())
            << c.what;
    }
}

}  // namespace
