#include "app_start.h"

#include <signal.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtGlobal>
#include <memory>

#include "trace.h"

namespace platform {

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void PrepareProgramStart() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const sigset_t stop = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

bool InstallQtTranslations(const QString& folder) {
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ko"), from)) {
        Trace(QStringLiteral("Qt translations: no qtbase_ko.qm in %1, standard buttons stay "
                             "English")
                  .arg(from));
        return false;
    }
    QCoreApplication::installTranslator(translator.release());
    return true;
}

}  // namespace platform
