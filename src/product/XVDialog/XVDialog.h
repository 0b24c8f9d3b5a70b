#pragma once
// The base class of every settings page: a dialog that lives as a child of the settings
// window's page area. The host gives it its number, starts each load and save, sends it the page
// messages and polls IsFinished until the page reports the work done, which the page may do from
// a thread of its own.
//
// Threads: everything on the UI thread, except IsFinished and SetFinished (any thread).

#include <QDialog>
#include <atomic>

#include "page_message.h"

class CXVDialog : public QDialog {
public:
    explicit CXVDialog(QWidget* parent = nullptr);
    ~CXVDialog() override;

    // Makes the page a child of parent (the host's page area) and lets it build its controls
    // for the template number; the number is the page's catalogue number. Returns 1.
    int Create(int templateId, QWidget* parent);

    void SetID(int id);
    int GetID() const;
    // Before every load and save: the page is not finished until it says so again.
    void StartWork();
    // Before each load: 1 when the file loaded is the default data file. Returns 1.
    int SetSaveToDefaultFile(int toDefault);
    // Before each load, with 1. Returns 1.
    int SetWork(int work);
    // Non-zero once the page has finished the load or save it was sent.
    int IsFinished() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Answers one page message; the base calls the handlers below.
    virtual qintptr PageMessage(unsigned message, quintptr wParam, qintptr lParam);
    virtual void OnInitDialog(int templateId);
    virtual void OnEnableChanged(bool on);
    virtual void OnPageResize(int width, int height);
    // Read (or write) the page's items in the open data file, then SetFinished; the base has
    // none and finishes at once.
    virtual void OnPageLoad();
    virtual void OnPageSave();
    // A record from the edited client; data holds head.length bytes. Ignored by the base.
    virtual void OnClientRecord(const PeerRecord& head, const char* data);

    // Hands data for the edited client to the settings window; its answer (1 taken, 0 not).
    int SendToClient(QByteArrayView data);
    void SetFinished();
    int GetSaveToDefaultFile() const { return m_saveToDefault; }
    int GetWork() const { return m_work; }

private:
    int m_id = 0;
    int m_saveToDefault = 0;
    int m_work = 0;
    std::atomic<bool> m_finished{false};
};
