/*
 * Fills ProgramFolders from this run's lookups or from one given folder. The values are
 * positional, so they must stay in the order of the struct's fields.
 */
#include "window/program_folders.h"

#include "XVGCode.h"
#include "paths.h"

namespace xvui {

ProgramFolders ProgramFolders::OfThisRun() {
    return ProgramFolders{platform::paths::ExecutableFolder(),
                          GetFolderName_VX(),
                          GetFolderName_VXServer(),
                          GetFolderName_VXImage(),
                          GetFileName_VXData(),
                          CheckRunInServer() != 0};
}

ProgramFolders ProgramFolders::InOneFolder(const QString& folder) {
    return ProgramFolders{folder, folder, folder, folder, folder + QStringLiteral("XV.dat"), false};
}

}  // namespace xvui
