#pragma once
// An application on the server PC: a window that keeps, in order, every value delivered to its
// registration.

#include <QObject>
#include <vector>

#include "corvane_message.h"

class LocalApp : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != CorvaneMessageType()) return QObject::event(e);
        received.push_back(static_cast<CorvaneMessageEvent*>(e)->Value());
        return true;
    }
    std::vector<Variant> received;
};
