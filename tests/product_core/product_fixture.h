#pragma once
// A program folder of its own holding a copy of product_peer, run with a file of prompt
// answers; the test reads what it printed and what it wrote to stderr.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "temp_folder.h"

struct PeerRun {
    QString out;
    QString err;
    int exitCode = -1;
};

class ProgramFolder {
public:
    ProgramFolder() {
        m_peer = m_dir.Path() + "product_peer";
        EXPECT_TRUE(QFile::copy(PRODUCT_PEER, m_peer));
    }
    const TempFolder& Dir() const { return m_dir; }
    QString Path() const { return m_dir.Path(); }
    QString Peer() const { return m_peer; }

    // Runs the peer with args; answers become its PCVESTRA_ANSWERS file (none when empty).
    PeerRun Run(const QStringList& args, const QStringList& answers = {},
                const QProcessEnvironment& extra = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("PCVESTRA_ANSWERS");
        if (!answers.isEmpty()) {
            env.insert("PCVESTRA_ANSWERS",
                       m_dir.Write(".answers", (answers.join('\n') + '\n').toUtf8()));
        }
        for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(m_peer, args);
        PeerRun run;
        if (!p.waitForFinished(60000)) return run;
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return run;
    }

private:
    TempFolder m_dir;
    QString m_peer;
};
