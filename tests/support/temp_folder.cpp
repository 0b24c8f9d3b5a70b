#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

TempFolder::TempFolder() : TempFolder(QDir::tempPath() + "/vxtest-XXXXXX") {}

TempFolder::TempFolder(const QString& templatePath) : m_dir(templatePath) {
    EXPECT_TRUE(m_dir.isValid()) << templatePath.toStdString();
}

TempFolder::~TempFolder() {
    // Qt's removal stops at a name that is not UTF-8 (a test may make one); the raw names go.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
}

namespace {

// What a socket path may hold below the folder: a sub-folder ("session/", "corvane/") and a name
// such as "**Corvane**" with an application name of up to 29 characters, or "<pid>.sock".
constexpr qsizetype kRoomForSockets = 64;
constexpr qsizetype kMaxSocketPathBytes = 107;

QString SocketFolderTemplate() {
    const QString underTmp = QDir::tempPath() + "/vxtest-XXXXXX";
    if (QFile::encodeName(underTmp).size() + 1 + kRoomForSockets <= kMaxSocketPathBytes) {
        return underTmp;
    }
    return QStringLiteral("/tmp/vx-XXXXXX");
}

}  // namespace

SocketFolder::SocketFolder() : TempFolder(SocketFolderTemplate()) {
    EXPECT_EQ(ModeOf(Path()), 0700u) << Path().toStdString();
}

QString TempFolder::Path() const {
    return m_dir.path() + "/";
}

QString TempFolder::Write(const QString& relative, const QByteArray& content) const {
    QString full = Path() + relative;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    f.write(content);
    return full;
}

QByteArray TempFolder::Read(const QString& relative) const {
    return ReadFile(Path() + relative);
}

QByteArray TempFolder::ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

unsigned TempFolder::ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}
