// VXTools: the administration tool. Runs with or without a display; with none it uses Qt's
// offscreen platform. SIGINT and SIGTERM close its dialog as the close box does.
#include <signal.h>

#include <QApplication>

#include "app_start.h"
#include "program_stop.h"
#include "single_instance_guard.h"
#include "vxtools_app.h"
#include "widget_prompts.h"

int main(int argc, char** argv) {
    // Made before anything else, held until the program ends.
    static const SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));
    platform::PrepareProgramStart();
    signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    platform::InstallQtTranslations();
    prompt::InstallWidgetPrompts();
    CVXToolsApp app(guard, application.arguments());

    const platform::StopSignalWatcher stop([&] { return app.MainWindow(); });
    return app.InitInstance();
}
