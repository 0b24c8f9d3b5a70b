// VX60Tray: the tray launcher of the server PC. Runs with or without a display; with none it
// uses Qt's offscreen platform (and so has no tray icon). SIGINT and SIGTERM end it as a close
// of its dialog does.
#include <signal.h>

#include <QApplication>

#include "app_start.h"
#include "program_stop.h"
#include "single_instance_guard.h"
#include "vx30tray_app.h"
#include "widget_prompts.h"

int main(int argc, char** argv) {
    // Made before anything else, held until the program ends.
    static const SingleInstanceGuard guard(QString::fromUtf16(kTrayLauncherGuardName));
    platform::PrepareProgramStart();
    signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    platform::InstallQtTranslations();
    // The about box is the only window ever shown; closing it must not end the launcher.
    application.setQuitOnLastWindowClosed(false);
    prompt::InstallWidgetPrompts();
    CVX30TrayApp app(guard);

    const platform::StopSignalWatcher stop([&]() -> QWidget* { return app.MainWindow(); });
    return app.InitInstance();
}
