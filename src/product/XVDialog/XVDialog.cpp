/*
 * Gives a settings page its default behaviour. Messages from the host arrive as events, are
 * unpacked in event() and go through PageMessage to one virtual handler each, whose answer travels
 * back inside the event. For each load or save the finished flag must be cleared before the
 * message is sent, because the base handlers set it before the send returns.
 */
#include "XVDialog.h"

#include <QKeyEvent>

CXVDialog::CXVDialog(QWidget* parent) : QDialog(parent) {}

CXVDialog::~CXVDialog() = default;

int CXVDialog::Create(int templateId, QWidget* parent) {
    // Qt::Widget replaces the dialog's window flags, so the page sits inside its parent instead of
    // opening as a window. OnInitDialog is called here and not in the constructor, where a derived
    // override would not yet be reached.
    setParent(parent, Qt::Widget);
    OnInitDialog(templateId);
    return 1;
}

void CXVDialog::SetID(int id) {
    m_id = id;
}

int CXVDialog::GetID() const {
    return m_id;
}

void CXVDialog::StartWork() {
    m_finished.store(false);
}

int CXVDialog::SetSaveToDefaultFile(int toDefault) {
    m_saveToDefault = toDefault;
    return 1;
}

int CXVDialog::SetWork(int work) {
    m_work = work;
    return 1;
}

int CXVDialog::IsFinished() const {
    return m_finished.load() ? 1 : 0;
}

void CXVDialog::SetFinished() {
    m_finished.store(true);
}

bool CXVDialog::event(QEvent* e) {
    if (e->type() == PageMessageEvent::EventType()) {
        auto* m = static_cast<PageMessageEvent*>(e);
        m->result = PageMessage(m->message, m->wParam, m->lParam);
        return true;
    }
    return QDialog::event(e);
}

void CXVDialog::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape belong to the settings window, not to a page inside it.
    if (parentWidget() != nullptr &&
        (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // An ignored key event passes on to the parent widget; QDialog's own handling of Escape
        // would close the page.
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

qintptr CXVDialog::PageMessage(unsigned message, quintptr wParam, qintptr lParam) {
    switch (message) {
        case WM_PAGE_ENABLE_CHANGED:
            OnEnableChanged(lParam != 0);
            return 0;
        case WM_PAGE_RESIZE:
            OnPageResize(int(wParam), int(lParam));
            return 0;
        case WM_PAGE_LOAD:
            OnPageLoad();
            return 0;
        case WM_PAGE_SAVE:
            OnPageSave();
            return 0;
        case WM_PAGE_CLIENT_RECORD:
            if (wParam != 0 && lParam != 0) {
                const auto* head = reinterpret_cast<const PeerRecord*>(wParam);
                OnClientRecord(*head, reinterpret_cast<const char*>(lParam));
            }
            return 0;
        default:
            return 0;
    }
}

void CXVDialog::OnInitDialog(int) {}

void CXVDialog::OnEnableChanged(bool) {}

void CXVDialog::OnPageResize(int width, int height) {
    if (width > 0 && height > 0) resize(width, height);
}

void CXVDialog::OnPageLoad() {
    SetFinished();
}

void CXVDialog::OnPageSave() {
    SetFinished();
}

void CXVDialog::OnClientRecord(const PeerRecord&, const char*) {}

int CXVDialog::SendToClient(QByteArrayView data) {
    QWidget* host = window();
    // A page without a parent is its own window(), so there is no host to ask. The host gets a
    // bare pointer into data, which holds up because the message is sent, not posted: the handler
    // has returned before the caller's bytes can go.
    if (host == this || data.isEmpty()) return 0;
    return int(
        SendPageMessage(host, WM_PAGE_SEND_TO_CLIENT, quintptr(data.size()), qintptr(data.data())));
}
