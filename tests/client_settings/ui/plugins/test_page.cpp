// A settings page for the settings window's tests. It keeps every page message it got in its
// "messages" property, as "enable 1", "resize 200 200", "load default=1", "save"; it reads and
// writes one item of its own (its ID) and finishes at once. The "never" page never finishes.
#include <QStringList>
#include <cstdint>

#include "XVData.h"
#include "XVDialog.h"

namespace {

class RecordingPage : public CXVDialog {
public:
    explicit RecordingPage(bool finishes) : m_finishes(finishes) {}

protected:
    qintptr PageMessage(unsigned message, quintptr wParam, qintptr lParam) override {
        QString line;
        switch (message) {
            case WM_PAGE_ENABLE_CHANGED:
                line = QStringLiteral("enable %1").arg(lParam);
                break;
            case WM_PAGE_RESIZE:
                line = QStringLiteral("resize %1 %2").arg(wParam).arg(lParam);
                break;
            case WM_PAGE_LOAD:
                line = QStringLiteral("load default=%1").arg(GetSaveToDefaultFile());
                break;
            case WM_PAGE_SAVE:
                line = QStringLiteral("save");
                break;
            default:
                line = QStringLiteral("message %1").arg(message);
                break;
        }
        setProperty("messages", property("messages").toStringList() << line);
        return CXVDialog::PageMessage(message, wParam, lParam);
    }

    void OnPageLoad() override {
        std::int32_t value = -1;
        GetXVData(1000 + GetID(), 0, 1, 4, &value);
        setProperty("loaded", value);
        if (m_finishes) SetFinished();
    }

    void OnPageSave() override {
        const std::int32_t value =
            property("value").isValid() ? property("value").toInt() : GetID();
        SetXVData(1000 + GetID(), 0, 4, &value);
        if (m_finishes) SetFinished();
    }

private:
    bool m_finishes;
};

}  // namespace

extern "C" Q_DECL_EXPORT CXVDialog* CreateRecordingPage() {
    return new RecordingPage(true);
}

extern "C" Q_DECL_EXPORT CXVDialog* CreateNeverPage() {
    return new RecordingPage(false);
}

extern "C" Q_DECL_EXPORT CXVDialog* CreateNoPage() {
    return nullptr;
}
