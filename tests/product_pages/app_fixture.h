#pragma once
// One QApplication on Qt's offscreen platform for the whole test program, and a host window
// for the pages.

#include <QApplication>
#include <QByteArray>
#include <QWidget>

#include "XVDialog.h"

inline void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "product_pages_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
}

// The settings window's side: takes the page data meant for the client.
class PageDataHost : public QWidget {
public:
    QByteArray taken;

protected:
    bool event(QEvent* e) override {
        if (e->type() == PageMessageEvent::EventType()) {
            auto* m = static_cast<PageMessageEvent*>(e);
            if (m->message == WM_PAGE_SEND_TO_CLIENT && m->wParam != 0) {
                taken = QByteArray(reinterpret_cast<const char*>(m->lParam), qsizetype(m->wParam));
                m->result = 1;
            }
            return true;
        }
        return QWidget::event(e);
    }
};
