#pragma once
// A plug-in shared object loaded by a plain file name from one folder, and the functions that
// this very object defines. The name may come from a catalogue that another computer sent, so a
// name with a folder part, a drive, ".." or an absolute path loads nothing, and a function that
// the loader finds only in a library the plug-in depends on (or in the program) is not taken
// for the plug-in's own.
//
// Threads: any thread. Whatever the plug-in made (objects, windows) must be gone before its
// PluginLibrary is destroyed, since the destructor unloads the code.

#include <QString>
#include <memory>

namespace platform {

// A name without '/', '\\', ':', NUL or "..", not empty, at most 255 bytes.
bool IsPlainFileName(const QString& name);

class PluginLibrary {
public:
    // Loads the file of folder whose name matches name without regard to case, under the name
    // it has there. nullptr (and a reason in *error) when the name is not plain, no such
    // regular file exists or the object cannot be loaded.
    static std::unique_ptr<PluginLibrary> Load(const QString& folder, const QString& name,
                                               QString* error = nullptr);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The address of the function called symbol when this object defines it; nullptr when it
    // is missing, not a function, or defined by another object.
    void* FindOwnFunction(const char* symbol) const;

    // The full path the object was loaded from.
    const QString& Path() const { return m_path; }

private:
    PluginLibrary(void* handle, QString path);

    void* m_handle;
    QString m_path;
};

}  // namespace platform
