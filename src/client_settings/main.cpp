// XVUI: the client settings program. Runs with or without a display; with none it uses Qt's
// offscreen platform. SIGINT and SIGTERM close its window as the close button does.
#include <QApplication>

#include "app_start.h"
#include "program_stop.h"
#include "widget_prompts.h"
#include "window/xvui_dlg.h"
#include "xvui_app.h"

int main(int argc, char** argv) {
    platform::PrepareProgramStart();
    QApplication application(argc, argv);
    platform::InstallQtTranslations();
    application.setQuitOnLastWindowClosed(false);
    prompt::InstallWidgetPrompts();
    const platform::StopSignalWatcher stop(
        []() -> QWidget* { return theApp ? theApp->MainWindow() : nullptr; });
    CXVUIApp app(application.arguments());
    return app.InitInstance();
}
