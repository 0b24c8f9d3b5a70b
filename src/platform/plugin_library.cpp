/*
 * Loads a shared object named by a bare file name and gives out addresses only of functions that
 * object itself defines. Load checks the name, finds the file in the folder, opens it and wraps
 * the handle, which the destructor closes. FindOwnFunction asks the dynamic linker about that
 * handle, so the addresses it returns hold only while the PluginLibrary lives.
 */
#include "plugin_library.h"

#include <dlfcn.h>
#include <link.h>

#include <QFile>
#include <QFileInfo>

#include "paths.h"

namespace platform {
namespace {

bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool IsPlainFileName(const QString& name) {
    // The limit counts encoded bytes, not characters: 128 letters of two bytes each make 256 and
    // are refused.
    if (name.isEmpty() || name.contains(u"..") || QFile::encodeName(name).size() > 255) {
        return false;
    }
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0)) return false;
    }
    return name != u".";
}

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const QString& folder, const QString& name,
                                                   QString* error) {
    if (!IsPlainFileName(name)) {
        Fail(error, QStringLiteral("not a plain file name: ") + name);
        return nullptr;
    }
    QString dir = QFileInfo(folder).absoluteFilePath();
    if (!dir.endsWith(u'/')) dir += u'/';
    const QString path = paths::ResolveCaseInsensitive(dir + name);
    // A folder or a socket is no plug-in.
    if (!QFileInfo(path).isFile()) {
        Fail(error, QStringLiteral("no such file: ") + dir + name);
        return nullptr;
    }
    // The path holds a '/', so dlopen opens that very file and searches no library path. RTLD_NOW
    // makes an unresolved symbol fail here instead of at a later call.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        Fail(error, QString::fromLocal8Bit(why ? why : "cannot load"));
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, path));
}

PluginLibrary::PluginLibrary(void* handle, QString path)
    : m_handle(handle), m_path(std::move(path)) {}

PluginLibrary::~PluginLibrary() {
    ::dlclose(m_handle);
}

void* PluginLibrary::FindOwnFunction(const char* symbol) const {
    if (symbol == nullptr || *symbol == '\0') return nullptr;
    // dlsym also searches the libraries this object depends on: the object that defines the
    // address found must be this one.
    void* address = ::dlsym(m_handle, symbol);
    if (address == nullptr) return nullptr;
    link_map* mine = nullptr;
    if (::dlinfo(m_handle, RTLD_DI_LINKMAP, &mine) != 0 || mine == nullptr) return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
        owner != mine) {
        return nullptr;
    }
    void* entry = nullptr;
    // The low four bits of st_info are the symbol's type: 0x12, a global function, gives 2
    // (STT_FUNC), while 0x11, a global variable, gives 1 and is refused.
    if (::dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
        (static_cast<const ElfW(Sym)*>(entry)->st_info & 0xF) != STT_FUNC) {
        return nullptr;
    }
    return address;
}

}  // namespace platform
