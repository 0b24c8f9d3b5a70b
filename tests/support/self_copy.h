#pragma once
// Runs a copy of the running test program from another folder, so that a test can see what the
// program reports about its own location. The copy runs with one environment variable set; the
// program is expected to notice it before main, print its report and exit.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <algorithm>

// A folder below base (created) whose path has exactly `length` UTF-16 units, built from
// segments of `fill` that stay within the 255 bytes a file name may take, whatever the length
// of base. Gives what it could make, shorter than `length` when base is too long for it.
inline QString MakeFolderOfLength(const QString& base, qsizetype length, QChar fill) {
    const qsizetype fillBytes = QString(fill).toUtf8().size();
    const qsizetype most = 255 / fillBytes;  // units of one segment
    QString path = QFileInfo(base).canonicalFilePath();
    // Each segment costs its '/' too; a remainder of one unit cannot be a segment, so the last
    // but one leaves at least two.
    for (qsizetype left = length - path.size(); left >= 2; left = length - path.size()) {
        qsizetype units = std::min(most, left - 1);
        if (left - (units + 1) == 1) --units;
        path += u'/' + QString(units, fill);
    }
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
