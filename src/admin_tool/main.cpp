// VXTools: the administration tool. Runs with or without a display; with none it uses Qt's
// offscreen platform. SIGINT and SIGTERM close its dialog as the close box does.
#include <signal.h>

#include <QApplication>

#include "app_start.h"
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

    platform::StopSignalWatcher stop([&] {
        // The date/time dialog may run over the launcher: close the one on top, then the main.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (QWidget* main = app.MainWindow()) main->close();
    });
    return app.InitInstance();
}
