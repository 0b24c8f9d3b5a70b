// A program that uses the product's services from its own folder, for the tests that need a
// real program folder or a second process.
//
//   product_peer folders          prints "mode <n>", "vx <folder>", "server <folder>",
//                                 "image <folder>", "data <file>"
//   product_peer check-password   prints "result <CheckPassword()>"
//   product_peer check-admin      prints "result <CheckPassword_Server()>"
//   product_peer read-env         prints "result <n> <ReadEnvironmentInfo password>"
//   product_peer write-env <pw>   prints "result <WriteEnvironmentInfo(pw)>"
#include <QCoreApplication>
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
    return 2;
}
