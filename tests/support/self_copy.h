#pragma once
// Runs a copy of the running test program from another folder, so that a test can see what the
// program reports about its own location. The copy runs with one environment variable set; the
// program is expected to notice it before main, print its report and exit.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

// A folder below base (created) whose path has exactly `length` UTF-16 units, built from
// segments of `fill` short enough for any file system.
inline QString MakeFolderOfLength(const QString& base, qsizetype length, QChar fill) {
    QString path = QFileInfo(base).canonicalFilePath();
    while (length - path.size() > 150) path += u'/' + QString(80, fill);
    if (length - path.size() >= 2) path += u'/' + QString(length - path.size() - 1, fill);
    QDir().mkpath(path);
    return path;
}

// Copies this program into folder and runs it there with envName=1; returns its standard
// output, or a null string when it could not be run.
inline QByteArray RunCopyOfSelf(const QString& folder, const char* envName) {
    const QString self = QFileInfo("/proc/self/exe").canonicalFilePath();
    const QString copy = folder + u'/' + QFileInfo(self).fileName();
    if (!QFile::copy(self, copy)) return {};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(envName), "1");
    p.setProcessEnvironment(env);
    p.start(copy, {});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return {};
    }
    return p.readAllStandardOutput();
}
