// A second program for the IPC tests: registers <name> with a window and, for every value it
// receives, prints "got" and sends the value back to <replyTo> when given. Prints "ready" once
// registered and ends (unregistering) when its standard input closes.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "corvane.h"

namespace {

class EchoWindow : public QObject {
public:
    explicit EchoWindow(QString replyTo) : m_replyTo(std::move(replyTo)) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() != CorvaneMessageType()) return QObject::event(e);
        const Variant value = static_cast<CorvaneMessageEvent*>(e)->Value();
        std::printf("got\n");
        std::fflush(stdout);
        if (!m_replyTo.isEmpty()) {
            std::unique_ptr<ICorvane> target;
            if (FAILED(corvane::GetRunningCorvane(corvane::kDisplayPrefix.toString() + m_replyTo,
                                                  &target)) ||
                FAILED(target->Deliver(value))) {
                std::printf("echo failed\n");
                std::fflush(stdout);
            }
        }
        return true;
    }

private:
    QString m_replyTo;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    EchoWindow window(argc > 2 ? QString::fromUtf8(argv[2]) : QString());
    std::unique_ptr<ICorvane> own = corvane::CreateCorvane();
    if (FAILED(own->Register(QString::fromUtf8(argv[1]), &window))) return 3;
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    const int rc = QCoreApplication::exec();
    own->Unregister();
    return rc;
}
