// Loading and saving the settings: the data file through the data library, the host's own
// items, the pages' items, the switch values, the change log and the dated backup.
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include <QFile>

#include "XVData.h"
#include "XVDialog.h"
#include "XVGCode.h"
#include "XVPW.h"
#include "XVSN.h"
#include "file_copy.h"
#include "ini_profile.h"
#include "packages/settings_package.h"
#include "paths.h"
#include "program_strings.h"
#include "prompts.h"
#include "remote/remote_editing.h"
#include "storage/page_wait.h"
#include "trace.h"
#include "window/main_dlg_host.h"
#include "window/xvui_dlg.h"

using namespace xvui;

namespace {

// Data items of the host.
constexpr int ITEM_PROTECT_STATE = 1;
constexpr int ITEM_DESKTOP_PATH = 44;
constexpr int ITEM_WINDOWS_NT = 45;
constexpr int ITEM_REBOOT_DELAY = 51;

QByteArray Utf16LeWithTerminator(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

}  // namespace

bool CXVUIDlg::WaitForPages(unsigned message) {
    for (PageRecord& slot : m_pages) {
        if (!slot.page) break;
        SendPageMessage(slot.page, message, 0, 0);
        CXVDialog* page = slot.page;
        if (!WaitForPage([page] { return page->IsFinished(); }, pageWaitLimit)) {
            platform::Trace(QStringLiteral("settings page %1 did not finish").arg(slot.section));
            return false;
        }
    }
    return true;
}

QString CXVUIDlg::DataFileOfMode() const {
    return m_folders.serverMode ? m_folders.server + QStringLiteral("XV.dat") : m_folders.dataFile;
}

void CXVUIDlg::LoadSettings() {
    LoadSettingsFrom(DataFileOfMode());
}

int CXVUIDlg::LoadSettingsFrom(const QString& path) {
    // In server mode the file is the edited client's, never this PC's own default, even where
    // the server folder is the program folder and the two paths are one.
    const int toDefault = !m_folders.serverMode && path == m_folders.dataFile ? 1 : 0;
    for (PageRecord& slot : m_pages) {
        if (!slot.page) break;
        slot.page->StartWork();
        slot.page->SetSaveToDefaultFile(toDefault);
        slot.page->SetWork(1);
    }
    m_szPassword = xvsn::ReadSettingsPassword(m_folders.product).password;

    if (!OpenXVData(path, OPEN_READ)) {
        if (toDefault == 0) return 0;
        if (!OpenXVData(m_folders.product + QStringLiteral("XVOrg.dat"), OPEN_READ)) return 0;
    }
    std::int32_t state = 0;
    if (GetXVData(ITEM_PROTECT_STATE, 0, 1, 4, &state)) m_nProtectState = state;
    std::int32_t delay = g_nRebootDelay;
    GetXVData(ITEM_REBOOT_DELAY, 0, 1, 4, &delay);
    g_nRebootDelay = delay <= 0 ? 15 : delay;

    const bool finished = WaitForPages(WM_PAGE_LOAD);
    CloseXVData();
    update();
    return finished ? 1 : 0;
}

int CXVUIDlg::WriteGeneralItems() {
    const std::int32_t nt = CheckVersionIsNT();
    SetXVData(ITEM_WINDOWS_NT, 0, 4, &nt);
    const std::int32_t state = m_nProtectState;
    SetXVData(ITEM_PROTECT_STATE, 0, 4, &state);
    const QString desktop =
        CheckVer_Tarnwick() != 0 ? GetSpecialFolderPath2000(QStringLiteral("Desktop")) : QString();
    const QByteArray path = Utf16LeWithTerminator(desktop);
    SetXVData(ITEM_DESKTOP_PATH, 0, int(path.size()), path.constData());
    const std::int32_t delay = g_nRebootDelay;
    SetXVData(ITEM_REBOOT_DELAY, 0, 4, &delay);
    return 1;
}

int CXVUIDlg::SaveSettingsTo(const QString& path, bool tellFailure) {
    for (PageRecord& slot : m_pages) {
        if (!slot.page) break;
        slot.page->StartWork();
    }
    const QString temp = path + QStringLiteral(".temp");
    if (!OpenXVData(temp, OPEN_CREATE)) {
        platform::Report(QStringLiteral("settings not saved: ") + XVDataLastError());
        return 0;
    }
    WriteGeneralItems();
    const bool finished = WaitForPages(WM_PAGE_SAVE);
    // A page that did not finish, or a file that could not be written whole (a full disk),
    // replaces nothing; the user is told, as when the old file cannot be replaced.
    const bool written = CloseXVData() != 0;
    if (!written || !finished) {
        platform::Report(QStringLiteral("settings not saved: ") +
                         (written ? QStringLiteral("a page did not finish its save")
                                  : XVDataLastError()));
        if (!finished) QFile::remove(temp);
        if (tellFailure) VXNMsg(ProgramString(IDS_SAVE_FAILED), QString(), 0x30);
        return 0;
    }
    // The password is kept beside the data file, never inside it. With none chosen there is
    // nothing to store.
    QString reason;
    if (xvsn::IsValidPassword(m_szPassword) &&
        !xvsn::StoreSettingsPassword(m_folders.product, m_szPassword, &reason)) {
        xvpw::TellStoreFailed(xvsn::SettingsPasswordFile(m_folders.product), reason);
    }

    // The new file takes the old one's place in one step, so a crash never leaves neither.
    int saved = 1;
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        platform::Report(QStringLiteral("settings not saved: rename %1 to %2: %3")
                             .arg(temp, path, QString::fromLocal8Bit(std::strerror(errno))));
        if (tellFailure) VXNMsg(ProgramString(IDS_SAVE_FAILED), QString(), 0x30);
        saved = 0;
    }
    if (m_folders.serverMode) xvui::HandPasswordToServer(m_folders.server, m_szPassword);
    return saved;
}

int CXVUIDlg::SaveAll() {
    const int saved = SaveSettingsTo(DataFileOfMode());
    m_bDataFileSaved = saved != 0 ? 1 : 0;
    const QString catalog =
        platform::paths::ResolveCaseInsensitive(m_folders.product + QStringLiteral("XVDlg.ini"));
    MakeWritable(catalog);
    MergeDisableValues(WorkingCopy(), catalog);
    if (!m_folders.serverMode) {
        WriteChangeLog();
        OfferDefaultSchedule();
    } else {
        // Both files come from outside this program; without a working copy nothing changes.
        const QString remote = platform::paths::ResolveCaseInsensitive(
            m_folders.server + QStringLiteral("xvdlg_sX.ini"));
        MakeWritable(remote);
        MergeDisableValues(
            platform::paths::ResolveCaseInsensitive(remote + QStringLiteral(".temp")), remote);
    }
    return saved;
}

int CXVUIDlg::WriteChangeLog() {
    return xvui::WriteChangeLog(m_folders.product, m_folders.dataFile, m_nProtectState, clock);
}

int CXVUIDlg::OfferDefaultSchedule() {
    const QString& folder = m_folders.product;
    const QString package = platform::paths::ResolveCaseInsensitive(
        folder + QStringLiteral("Schedule/DefaultScheduleSetting.xvs"));
    const QString settings =
        platform::paths::ResolveCaseInsensitive(folder + QStringLiteral("Schedule/XVSchedule.ini"));
    if (!QFile::exists(package) || platform::ini::ReadInt(settings, QStringLiteral("SETTING"),
                                                          QStringLiteral("USE"), 0) != 1) {
        return 0;
    }
    prompt::MessageRequest question;
    question.text = ProgramString(IDS_DEFAULT_SCHEDULE_QUESTION);
    question.caption = ProgramString(IDS_APP_TITLE);
    question.type = prompt::kMbYesNo | prompt::kMbIconInformation;
    question.key = QString::number(IDS_DEFAULT_SCHEDULE_QUESTION);
    if (prompt::Current().Message(question) != prompt::kIdYes) return 0;
    // The package is rewritten only from a data file that was saved whole.
    xvui::MainDlgHost host(*this);
    return xvui::ExportSettingsPackage(host, package);
}
