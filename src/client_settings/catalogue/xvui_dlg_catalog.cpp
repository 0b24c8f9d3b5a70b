// The settings window's catalogue: tabs, function buttons and the pages from plug-ins.
#include "XVDialog.h"
#include "XVGCode.h"
#include "XVRes.h"
#include "dialogs/xvui_about_dlg.h"
#include "file_copy.h"
#include "grad_button_ex.h"
#include "paths.h"
#include "program_strings.h"
#include "prompts.h"
#include "window/xvui_dlg.h"

using namespace xvui;

// Server mode reads the catalogue from the server folder, otherwise from the program folder. The
// file name is appended as it stands, so both folders must end with a separator. The two spellings
// differ in case, which the case-insensitive lookup evens out on a file system that tells them
// apart.
QString CXVUIDlg::CatalogPath() const {
    const QString path = m_folders.serverMode ? m_folders.server + QStringLiteral("xvdlg.ini")
                                              : m_folders.program + QStringLiteral("XVDlg.ini");
    return platform::paths::ResolveCaseInsensitive(path);
}

QString CXVUIDlg::WorkingCopy() const {
    return platform::paths::ResolveCaseInsensitive(m_folders.product +
                                                   QStringLiteral("XVDlg.ini.temp"));
}

int CXVUIDlg::ReadDisableValue(int category, int index) const {
    return xvui::ReadDisableValue(m_catalog, WorkingCopy(), category, index);
}

// Reads the catalogue with the splash on screen. The splash is a local object, so it goes at the
// latest when this function returns, even if its own timer has not fired. The page count is reset
// before the read, and the tabs are ordered after it, once the pages are known.
int CXVUIDlg::LoadCatalog() {
    m_catalog.pageCount = 0;
    const QString path = CatalogPath();
    MakeWritable(WorkingCopyPath(path));
    RefreshWorkingCopy(path);

    CAboutDlg splash(this);
    splash.ShowAsSplash();

    const platform::ini::ParsedFile catalog = ReadCatalogFile(path);
    ReadCatalog(catalog, m_catalog, *this);
    // The first slot is empty when its plug-in could not be loaded; then no page is shown or
    // resized here.
    if (CXVDialog* first = m_pages[0].page) {
        first->show();
        SendPageMessage(first, WM_PAGE_RESIZE, 200, 200);
    }
    // The flag is only cleared here: a catalogue that names the schedule editor leaves it as it
    // was.
    if (!ScheduleEditorNamed(catalog)) m_bScheduleEditor = 0;
    OrderTabs();
    return 1;
}

void CXVUIDlg::CategoryAdded(int index, const QString& name) {
    m_btnCategory[std::size_t(index)]->setText(name);
}

// The name and section are recorded after the page exists, so a failed load returns false and
// leaves those two fields of the slot untouched.
bool CXVUIDlg::MakePage(int slot, const QString& section, const QString& name,
                        const QByteArray& func, int id) {
    CXVDialog* page = LoadPage(m_wndPageArea, slot, section, func, id);
    if (!page) return false;
    page->SetID(id);
    m_pages[std::size_t(slot)].name = name;
    m_pages[std::size_t(slot)].section = section;
    return true;
}

CXVDialog* CXVUIDlg::LoadPage(QWidget* container, int index, const QString& section,
                              const QByteArray& func, int id) {
    if (index < 0 || index >= kMaxPages) return nullptr;
    PageRecord& slot = m_pages[std::size_t(index)];
    slot.page = nullptr;
    slot.factory = nullptr;
    // The catalogue may come from a client: only a file named as a page plug-in is loaded, so
    // the program's own libraries beside it (data file, page base) are never taken for one.
    if (!section.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)) return nullptr;
    // The slot keeps the module because the page's code lives in that library; it must stay loaded
    // as long as the page is in use.
    slot.module = platform::PluginLibrary::Load(m_folders.program, section);
    if (!slot.module) return nullptr;
    slot.factory = reinterpret_cast<PageFactory>(slot.module->FindOwnFunction(func.constData()));
    CXVDialog* page = slot.factory ? slot.factory() : nullptr;
    if (!page) {
        // The factory points into the library, so it is cleared before the module is let go.
        slot.factory = nullptr;
        slot.module.reset();
        return nullptr;
    }
    slot.page = page;
    page->Create(id, container);
    page->show();
    page->update();
    return page;
}

void CXVUIDlg::PageLoadFailed(const QString& section) {
    // The text has one place for the plug-in's name.
    QString text = QString::fromUtf16(LoadStringDLLW(24115));
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    // A plain replacement of the two characters, not a format call, so a percent sign in the
    // plug-in's name stays as it is.
    if (at >= 0) text.replace(at, 2, section);
    VXNMsg(text, QString(), 0x30);
}

void CXVUIDlg::MorePagesFailed(int count) {
    // As the messages before it: no caption, the warning icon.
    prompt::MessageRequest message;
    message.text = ProgramString(IDS_MORE_PAGES_NOT_LOADED).arg(count);
    message.type = 0x30;
    message.key = QString::number(IDS_MORE_PAGES_NOT_LOADED);
    prompt::Current().Message(message);
}
