#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempFolder::TempFolder() : m_dir(QDir::tempPath() + "/vxtest-XXXXXX") {
    EXPECT_TRUE(m_dir.isValid());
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
