#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>
#include <cstring>

#include "XVDialog.h"
#include "app_fixture.h"

namespace {

// A page that records what reaches it.
class RecordingPage : public CXVDialog {
public:
    using CXVDialog::SendToClient;
    using CXVDialog::SetFinished;
    int templateSeen = 0;
    int enabled = -1;
    QByteArray record;
    int recordCode = 0;

protected:
    void OnInitDialog(int templateId) override { templateSeen = templateId; }
    void OnEnableChanged(bool on) override { enabled = on ? 1 : 0; }
    void OnPageLoad() override {}  // finishes later, through SetFinished
    void OnClientRecord(const PeerRecord& head, const char* data) override {
        recordCode = head.code;
        record = QByteArray(data, qsizetype(head.length));
    }
};

class PageMessages : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

}  // namespace

TEST_F(PageMessages, HostAndPageKeepTheirContract) {
    PageDataHost host;
    QWidget* area = new QWidget(&host);
    auto* page = new RecordingPage;  // made by a factory, owned by its parent once created
    ASSERT_EQ(page->Create(3000, area), 1);
    EXPECT_EQ(page->parentWidget(), area);
    EXPECT_FALSE(page->isWindow());
    EXPECT_EQ(page->templateSeen, 3000);
    page->SetID(3000);
    EXPECT_EQ(page->GetID(), 3000);

    // A load: not finished until the page says so.
    page->StartWork();
    EXPECT_EQ(page->SetSaveToDefaultFile(1), 1);
    EXPECT_EQ(page->SetWork(1), 1);
    SendPageMessage(page, WM_PAGE_LOAD, 0, 0);
    EXPECT_EQ(page->IsFinished(), 0);
    page->SetFinished();
    EXPECT_NE(page->IsFinished(), 0);
    page->StartWork();
    EXPECT_EQ(page->IsFinished(), 0);

    SendPageMessage(page, WM_PAGE_ENABLE_CHANGED, 0, 0);
    EXPECT_EQ(page->enabled, 0);
    SendPageMessage(page, WM_PAGE_ENABLE_CHANGED, 0, 1);
    EXPECT_EQ(page->enabled, 1);

    // Sent: laid out at once. Posted: only when the event loop gets to it.
    SendPageMessage(page, WM_PAGE_RESIZE, 200, 200);
    EXPECT_EQ(page->size(), QSize(200, 200));
    PostPageMessage(page, WM_PAGE_RESIZE, 850, 560);
    EXPECT_EQ(page->size(), QSize(200, 200));
    QCoreApplication::sendPostedEvents(page);
    EXPECT_EQ(page->size(), QSize(850, 560));

    // A record from the client reaches the page with its head and data.
    const QByteArray record = MakePeerRecord(3000, "hello");
    ASSERT_EQ(record.size(), 16 + 5);
    EXPECT_EQ(record.left(3), "VXN");
    EXPECT_EQ(record.mid(4, 4), "2.0L");
    PeerRecord head;
    std::memcpy(&head, record.constData(), sizeof head);
    EXPECT_TRUE(IsPeerRecord(head));
    SendPageMessage(page, WM_PAGE_CLIENT_RECORD, quintptr(&head), qintptr(record.constData() + 16));
    EXPECT_EQ(page->recordCode, 3000);
    EXPECT_EQ(page->record, "hello");

    // Page data for the client goes to the main window, which answers.
    EXPECT_EQ(page->SendToClient("to client"), 1);
    EXPECT_EQ(host.taken, "to client");
    EXPECT_EQ(page->SendToClient(QByteArrayView()), 0);

    // Escape inside a page belongs to the window: the page stays.
    host.show();
    page->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &escape);
    EXPECT_TRUE(page->isVisible());
}
