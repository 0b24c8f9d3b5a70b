/*
 * Points CORVANE_DIR at a fresh temporary folder for each test, then offers helpers that register
 * a window there or connect to a name. SetUp shortens the delivery limit to 500 ms so that failing
 * deliveries end soon, and TearDown sets 3 s because the limit outlives the fixture.
 */
#pragma once
// A private folder D for one test and a short delivery time limit.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "corvane.h"
#include "ipc_test_util.h"
#include "scoped_env.h"
#include "sender.h"
#include "temp_folder.h"

class CorvaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipc_test::EnsureQtApp();
        corvane::SetDeliveryTimeLimit(std::chrono::milliseconds(500));
    }
    void TearDown() override { corvane::SetDeliveryTimeLimit(std::chrono::seconds(3)); }

    std::string PathOf(const QString& name) const { return ipc_test::SocketPath(D(), name); }
    QString D() const { return folder.Path(); }

    std::unique_ptr<ICorvane> Registered(const QString& name, QObject* window) {
        std::unique_ptr<ICorvane> own = corvane::CreateCorvane();
        EXPECT_EQ(own->Register(name, window), S_OK) << name.toStdString();
        return own;
    }
    // The registration of name, connected; null when none.
    static std::unique_ptr<ICorvane> Find(const QString& name) {
        std::unique_ptr<ICorvane> found;
        if (FAILED(corvane::GetRunningCorvane(corvane::kDisplayPrefix.toString() + name, &found)))
            return nullptr;
        return found;
    }

    // Must be declared before env, whose initializer reads folder.Path(); members are built in
    // declaration order.
    SocketFolder folder;
    ScopedEnv env{"CORVANE_DIR", folder.Path().toUtf8().constData()};
};
