// A program that uses the product's services from its own folder, for the tests that need a
// real program folder or a second process.
//
//   product_peer folders          prints "mode <n>", "vx <folder>", "server <folder>",
//                                 "image <folder>", "data <file>"
//   product_peer folder-buffers   the same through the 260-unit buffer forms, each line with
//                                 the units written: "vx <n> <folder>", ...
//   product_peer check-password   prints "result <CheckPassword()>"
//   product_peer check-admin      prints "result <CheckPassword_Server()>"
//   product_peer read-env         prints "result <n> <ReadEnvironmentInfo password>"
//   product_peer write-env <pw>   prints "result <WriteEnvironmentInfo(pw)>"
//   product_peer sleep [stubborn] prints "ready" and sleeps for a minute; stubborn ignores
//                                 SIGTERM
//   product_peer terminate <path> prints "ended <TerminateProgram(path)>", then "alive"
//   product_peer args <file> <arg>... writes its arguments to file, each ended by a NUL
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "XVGCode.h"
#include "XVPW.h"
#include "XVSN.h"

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == u"folders") {
        Say(QStringLiteral("mode %1").arg(CheckRunInServer()));
        Say(QStringLiteral("vx ") + GetFolderName_VX());
        Say(QStringLiteral("server ") + GetFolderName_VXServer());
        Say(QStringLiteral("image ") + GetFolderName_VXImage());
        Say(QStringLiteral("data ") + GetFileName_VXData());
        return 0;
    }
    if (mode == u"folder-buffers") {
        char16_t buffer[kPathUnits];
        const auto say = [&](const char* name, int n) {
            Say(QStringLiteral("%1 %2 %3")
                    .arg(QLatin1String(name))
                    .arg(n)
                    .arg(QString::fromUtf16(buffer)));
        };
        say("vx", GetFolderName_VX(buffer));
        say("server", GetFolderName_VXServer(buffer));
        say("image", GetFolderName_VXImage(buffer));
        say("data", GetFileName_VXData(buffer));
        return 0;
    }
    if (mode == u"check-password") {
        Say(QStringLiteral("result %1").arg(CheckPassword()));
        return 0;
    }
    if (mode == u"check-admin") {
        Say(QStringLiteral("result %1").arg(CheckPassword_Server()));
        return 0;
    }
    if (mode == u"read-env") {
        char16_t buffer[kPasswordUnits];
        const int n = ReadEnvironmentInfo(buffer, nullptr);
        Say(QStringLiteral("result %1 %2").arg(n).arg(QString::fromUtf16(buffer)));
        return 0;
    }
    if (mode == u"write-env") {
        const QString password = args.value(2);
        Say(QStringLiteral("result %1")
                .arg(WriteEnvironmentInfo(reinterpret_cast<const char16_t*>(password.utf16()),
                                          nullptr)));
        return 0;
    }
    if (mode == u"sleep") {
        if (args.value(2) == u"stubborn") ::signal(SIGTERM, SIG_IGN);
        Say(QStringLiteral("ready"));
        ::sleep(60);
        return 0;
    }
    if (mode == u"terminate") {
        Say(QStringLiteral("ended %1").arg(TerminateProgram(args.value(2))));
        Say(QStringLiteral("alive"));
        return 0;
    }
    if (mode == u"args") {
        QFile out(args.value(2));
        if (!out.open(QIODevice::WriteOnly)) return 1;
        for (const QString& a : args.mid(3)) out.write(a.toUtf8() + '\0');
        return 0;
    }
    return 2;
}
