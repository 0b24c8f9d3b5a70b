// Folder D and the names allowed in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "corvane_folder.h"
#include "scoped_env.h"
#include "temp_folder.h"

using corvane::OpenFolder;

namespace {

// CORVANE_DIR wins when it is set and absolute, with trailing slashes dropped. An empty one counts
// as unset and a relative one gives an empty path. A relative XDG_RUNTIME_DIR is passed over in
// favour of the folder in /tmp, which carries the user id.
TEST(CorvaneFolder, IsChosenFromTheEnvironment) {
    struct Case {
        const char* corvaneDir;
        const char* runtimeDir;
        std::string expected;
    };
    const std::string tmp = "/tmp/corvane-" + std::to_string(::getuid());
    const Case cases[] = {
        {"/a/b", "/run/user/7", "/a/b"},
        {"/a/b//", nullptr, "/a/b"},
        {"", "/run/user/7", "/run/user/7/corvane"},
        {nullptr, "/run/user/7/", "/run/user/7/corvane"},
        {nullptr, "relative", tmp},
        {nullptr, nullptr, tmp},
        {"relative", "/run/user/7", ""},  // refused, not silently elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.corvaneDir ? c.corvaneDir : "-") + " " +
                     (c.runtimeDir ? c.runtimeDir : "-"));
        // Both variables are controlled in each case, so the environment the tests are started in
        // cannot decide the result.
        ScopedEnv own("CORVANE_DIR", c.corvaneDir);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(corvane::FolderPath(), c.expected);
    }
}

// The fixture only names D and does not create it, so each test decides what stands there. base
// comes before env because env's value is built from it.
class FolderRules : public ::testing::Test {
protected:
    std::string D() const { return (base.Path() + "d").toStdString(); }
    SocketFolder base;
    ScopedEnv env{"CORVANE_DIR", (base.Path() + "d").toUtf8().constData()};
};

TEST_F(FolderRules, AMissingFolderIsMadePrivateOnlyWhenAsked) {
    std::string folder;
    EXPECT_EQ(OpenFolder(false, &folder), E_FAIL);
    const mode_t old = ::umask(0);  // a permissive umask must not widen D
    const HRESULT hr = OpenFolder(true, &folder);
    ::umask(old);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(folder, D());
    struct stat st {};
    ASSERT_EQ(::stat(D().c_str(), &st), 0);
    // With the umask at 0 nothing is masked away, so exactly 0700 shows that the mode was asked
    // for and not left to the umask.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(OpenFolder(false, &folder), S_OK);
}

TEST_F(FolderRules, AFolderOthersCouldUseIsRefused) {
    // Each mode gives the group or others at least one bit; 0701 grants no more than passing
    // through the folder.
    for (mode_t mode : {0750, 0705, 0770, 0701, 0777}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::mkdir(D().c_str(), 0700), 0);
        // mkdir applies the umask, which could turn 0770 into 0750, so the mode under test is set
        // separately.
        ASSERT_EQ(::chmod(D().c_str(), mode), 0);
        std::string folder;
        EXPECT_EQ(OpenFolder(true, &folder), E_ACCESSDENIED);
        EXPECT_EQ(OpenFolder(false, &folder), E_ACCESSDENIED);
        ASSERT_EQ(::rmdir(D().c_str()), 0);
    }
}

TEST_F(FolderRules, SomethingElseUnderTheNameIsRefused) {
    std::string folder;
    // A link to a private folder of ours: whoever made the link chose where sockets go.
    const std::string target = (base.Path() + "real").toStdString();
    // The target is ours and private, and would be accepted under its own path, so only the link
    // can cause the refusal.
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(target.c_str(), D().c_str()), 0);
    EXPECT_EQ(OpenFolder(true, &folder), E_ACCESSDENIED);
    ASSERT_EQ(::unlink(D().c_str()), 0);

    base.Write("d", "a file");
    EXPECT_EQ(OpenFolder(true, &folder), E_ACCESSDENIED);
}

TEST_F(FolderRules, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ASSERT_EQ(::mkdir(D().c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the only thing wrong with the folder.
    ASSERT_EQ(::chown(D().c_str(), 65534, 65534), 0);
    std::string folder;
    EXPECT_EQ(OpenFolder(true, &folder), E_ACCESSDENIED);
}

TEST(SocketPath, RefusesNamesThatAreNotOneFileInTheFolder) {
    const std::string folder = "/run/d";
    // The bytes left for a name after the folder and one slash: "/run/d" takes 6, so room is the
    // limit less 7. A name of room letters just fits. The name with é also has room characters but
    // room + 1 bytes, and is refused because bytes are what count.
    const std::size_t room = corvane::kMaxSocketPathBytes - folder.size() - 1;
    struct Case {
        QString name;
        bool ok;
    };
    const Case cases[] = {
        {"**Corvane**vmqsvr", true},
        {QString::fromUtf8("**Corvane**한글"), true},
        {QString(qsizetype(room), u'a'), true},
        {QString(qsizetype(room) + 1, u'a'), false},
        {QString::fromUtf8("é") + QString(qsizetype(room) - 1, u'a'), false},  // 2 UTF-8 bytes
        {"", false},
        {".", false},
        {"..", false},
        {"**Corvane**../x", false},
        {"**Corvane**a/b", false},
        {QString("**Corvane**a") + QChar(0) + "b", false},
        {QString("**Corvane**") + QChar(0xD800), false},  // a lone surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        std::string path;
        const HRESULT hr = corvane::SocketPath(folder, c.name, &path);
        EXPECT_EQ(hr, c.ok ? S_OK : E_INVALIDARG);
        if (c.ok) {
            EXPECT_EQ(path, folder + "/" + c.name.toStdString());
        }
    }
}

}  // namespace
