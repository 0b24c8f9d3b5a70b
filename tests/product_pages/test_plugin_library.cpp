#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "plugin_library.h"
#include "temp_folder.h"

using platform::PluginLibrary;

namespace {

// A program folder holding the fixture plug-in and the library it depends on, with copies of
// the plug-in outside it (one folder up and in a sub-folder) that a hostile name could reach.
class PluginLoad : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"XVForeign.dll", "libvx_foreign_factory.so"}) {
            const QString from = QStringLiteral(TEST_PLUGIN_DIR "/") + file;
            ASSERT_TRUE(QFile::copy(from, program + file)) << file;
        }
        ASSERT_TRUE(QFile::copy(program + "XVForeign.dll", dir.Path() + "Outside.dll"));
        QDir().mkpath(program + "sub");
        ASSERT_TRUE(QFile::copy(program + "XVForeign.dll", program + "sub/Inner.dll"));
        QDir().mkpath(program + "Folder.dll");
        // Files that the refused names would load, so that a refusal is the rule's doing.
        ASSERT_TRUE(QFile::copy(program + "XVForeign.dll", program + "XVForeign..dll"));
        ASSERT_TRUE(QFile::copy(program + "XVForeign.dll", program + "C:Outside.dll"));
    }

    TempFolder dir;
    QString program = dir.Path() + "prog/";
    bool made = QDir().mkpath(program);
};

}  // namespace

TEST_F(PluginLoad, RefusesNamesThatAreNoPlainFileInTheFolder) {
    const char* const names[] = {
        "",
        ".",
        "..",
        "../Outside.dll",
        "..\\Outside.dll",
        "sub/Inner.dll",
        "sub\\Inner.dll",
        "C:Outside.dll",
        "C:\\VXS\\XVForeign.dll",
        "XVForeign..dll",
        "Missing.dll",
        "Folder.dll",
    };
    for (const char* name : names) {
        QString error;
        EXPECT_EQ(PluginLibrary::Load(program, QString::fromUtf8(name), &error), nullptr) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    const QString absolute = program + "XVForeign.dll";
    EXPECT_EQ(PluginLibrary::Load(program, absolute), nullptr);
    EXPECT_EQ(PluginLibrary::Load(program, QString("XVForeign.dll") + QChar(0)), nullptr);
    EXPECT_EQ(PluginLibrary::Load(program, QString(300, u'a') + ".dll"), nullptr);
}

TEST_F(PluginLoad, FindsTheFileWithoutRegardToCaseAndTakesOnlyItsOwnFunctions) {
    QString error;
    const auto plugin = PluginLibrary::Load(program, "xvFOREIGN.DLL", &error);
    ASSERT_NE(plugin, nullptr) << error.toStdString();
    EXPECT_EQ(plugin->Path(), program + "XVForeign.dll");

    void* own = plugin->FindOwnFunction("OwnFunction");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(own)(), 8);

    // dlsym through the plug-in's handle finds the dependency's factory; the loader does not
    // take it for the plug-in's.
    void* handle = ::dlopen(QFile::encodeName(plugin->Path()).constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(::dlsym(handle, "CreateForeignPage"), nullptr);
    ::dlclose(handle);
    EXPECT_EQ(plugin->FindOwnFunction("CreateForeignPage"), nullptr);

    // Neither a data symbol, nor a symbol of the C library, nor one that does not exist.
    EXPECT_EQ(plugin->FindOwnFunction("OwnData"), nullptr);
    EXPECT_EQ(plugin->FindOwnFunction("malloc"), nullptr);
    EXPECT_EQ(plugin->FindOwnFunction("NoSuchFactory"), nullptr);
    EXPECT_EQ(plugin->FindOwnFunction(""), nullptr);
}
