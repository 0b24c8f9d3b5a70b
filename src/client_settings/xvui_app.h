#pragma once
// The settings program's start: the single-instance rule, the client named on the command line,
// the one-shot permission of "XV.env", the start password, then the settings window, run
// modally. UI thread only.

#include <QString>
#include <QStringList>

class CXVUIDlg;

// The client whose settings are edited: "/NAME:" of the command line, else this computer.
extern QString g_szClientName;

class CXVUIApp {
public:
    // arguments: the program's command line, the program itself first.
    explicit CXVUIApp(const QStringList& arguments);
    ~CXVUIApp();
    CXVUIApp(const CXVUIApp&) = delete;
    CXVUIApp& operator=(const CXVUIApp&) = delete;

    // Runs the start and the window; always 0, which ends the program.
    int InitInstance();

    // The settings window while it runs, else null.
    CXVUIDlg* MainWindow() const { return m_pMainWnd; }

private:
    QString m_commandLine;
    CXVUIDlg* m_pMainWnd = nullptr;
};

extern CXVUIApp* theApp;

// Reads the one-shot permission (item 36 of the product folder's "XV.env") and clears it when
// set. The value read; 0 when the file cannot be opened.
int ConsumeSkipPasswordFlag();
