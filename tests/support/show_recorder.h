#pragma once
// Records every show of a native window of this process and whether the platform was asked to
// show it without activating it: Qt's window property "_q_showWithoutActivating", which the
// platform plugins read as they map the window. The offscreen platform activates whatever it
// shows, so this is what a test can see there.

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <utility>
#include <vector>

class ShowRecorder : public QObject {
public:
    ShowRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    // The application may be gone first, when a fixture ends it before its members go.
    ~ShowRecorder() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

    // One entry for each show of the widget's native window, in order: true when it was shown
    // without activation.
    std::vector<bool> Shows(const QWidget* widget) const {
        std::vector<bool> shows;
        for (const auto& [window, withoutActivating] : m_shows) {
            if (window && window == widget->windowHandle()) shows.push_back(withoutActivating);
        }
        return shows;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched->isWindowType()) {
            m_shows.emplace_back(static_cast<QWindow*>(watched),
                                 watched->property("_q_showWithoutActivating").toBool());
        }
        return false;
    }

private:
    std::vector<std::pair<QPointer<QWindow>, bool>> m_shows;
};
