#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "XVData.h"
#include "XVDialog.h"
#include "app_fixture.h"
#include "event_wait.h"
#include "ini_profile.h"
#include "plugin_library.h"
#include "shipped_files.h"
#include "temp_folder.h"
#include "xv_data_format.h"

namespace ini = platform::ini;
using platform::PluginLibrary;

namespace {

using Factory = CXVDialog* (*)();

// A fresh program folder as the build ships it (the catalogue the shipped one, not the user's),
// the sample pages copied under names in another case than the catalogue's, so that they are
// found as Windows would find them.
class PageHost : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        host = std::make_unique<PageDataHost>();
        area = new QWidget(host.get());
        const struct {
            const char* from;
            const char* to;
        } files[] = {{"XVSampleLock.dll", "xvsamplelock.DLL"},
                     {"XVSampleNote.dll", "XVSAMPLENOTE.dll"},
                     {"XVDlg.ini", "XVDlg.ini"},
                     {"XVOrg.dat", "XVOrg.dat"}};
        for (const auto& f : files) {
            ASSERT_TRUE(QFile::copy(shipped::PathOf(f.from), dir.Path() + f.to)) << f.from;
        }
    }

    void TearDown() override {
        CloseXVData();
        pages.clear();
        host.reset();  // the pages go with their parent, before their code is unloaded
        libraries.clear();
    }

    // Reads the catalogue as the settings window does and makes one page per function, in file
    // order; returns the number of categories.
    int LoadCatalogue() {
        const QString catalogue = dir.Path() + "XVDlg.ini";
        int categories = 0;
        for (const QString& section : ini::SectionNames(catalogue)) {
            const auto key = [&](const char* name) {
                return ini::ReadString(catalogue, section, name, QString(), 260);
            };
            if (ini::ReadInt(catalogue, section, "FUNCTION_NOT_USE", 0) == 1) continue;
            if (key("LEVEL") == "MENU") {
                ++categories;
                continue;
            }
            if (key("NAME").isEmpty() || key("FUNC").isEmpty() || key("ID").isEmpty() ||
                key("DESC").isEmpty()) {
                continue;
            }
            QString error;
            auto library = PluginLibrary::Load(dir.Path(), section, &error);
            EXPECT_NE(library, nullptr) << section.toStdString() << ": " << error.toStdString();
            if (!library) continue;
            auto factory = reinterpret_cast<Factory>(
                library->FindOwnFunction(key("FUNC").toUtf8().constData()));
            EXPECT_NE(factory, nullptr) << section.toStdString();
            if (!factory) continue;
            CXVDialog* page = factory();
            EXPECT_NE(page, nullptr);
            if (!page) continue;
            const int id = key("ID").toInt();
            page->Create(id, area);
            page->SetID(id);
            page->show();
            pages.push_back(page);
            libraries.push_back(std::move(library));
        }
        if (!pages.empty()) SendPageMessage(pages.front(), WM_PAGE_RESIZE, 200, 200);
        return categories;
    }

    // The host waits for each page without running its event loop; a page that never finishes
    // fails the test instead of hanging it.
    static bool WaitFinished(CXVDialog* page) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!page->IsFinished()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }

    bool Load(const QString& path, bool isDefault) {
        for (CXVDialog* page : pages) {
            page->StartWork();
            page->SetSaveToDefaultFile(isDefault ? 1 : 0);
            page->SetWork(1);
        }
        if (!OpenXVData(path, OPEN_READ)) return false;
        for (CXVDialog* page : pages) {
            SendPageMessage(page, WM_PAGE_LOAD, 0, 0);
            EXPECT_TRUE(WaitFinished(page)) << page->GetID();
        }
        CloseXVData();
        return true;
    }

    bool Save(const QString& path) {
        for (CXVDialog* page : pages) page->StartWork();
        const QString temp = path + ".temp";
        if (!OpenXVData(temp, OPEN_CREATE)) return false;
        for (CXVDialog* page : pages) {
            SendPageMessage(page, WM_PAGE_SAVE, 0, 0);
            EXPECT_TRUE(WaitFinished(page)) << page->GetID();
        }
        if (!CloseXVData()) return false;
        QFile::remove(path);
        return QFile::rename(temp, path);
    }

    template <class T>
    T* Find(const char* name) {
        T* w = host->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TempFolder dir;
    std::vector<std::unique_ptr<PluginLibrary>> libraries;  // outlive the pages
    std::unique_ptr<PageDataHost> host;
    QWidget* area = nullptr;
    std::vector<CXVDialog*> pages;
};

}  // namespace

TEST_F(PageHost, SamplePagesKeepTheirItemsInOneDataFile) {
    ASSERT_EQ(LoadCatalogue(), 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->GetID(), 3000);
    EXPECT_EQ(pages[1]->GetID(), 3100);
    EXPECT_EQ(pages[0]->size(), QSize(200, 200));

    // Factory values first; the lock page shows what its thread read once the loop runs.
    ASSERT_TRUE(Load(dir.Path() + "XVOrg.dat", true));
    auto* lockEnabled = Find<QCheckBox>("lockEnabled");
    auto* lockMinutes = Find<QSpinBox>("lockMinutes");
    auto* notice = Find<QLineEdit>("noticeText");
    auto* atLogon = Find<QCheckBox>("noticeAtLogon");
    ASSERT_TRUE(lockEnabled && lockMinutes && notice && atLogon);
    EXPECT_TRUE(WaitUntil([&] { return lockMinutes->value() == 10; }));
    EXPECT_FALSE(lockEnabled->isChecked());
    EXPECT_EQ(notice->text(), QString::fromUtf16(u"이 컴퓨터는 보호되고 있습니다."));
    EXPECT_TRUE(atLogon->isChecked());

    // The user changes every item; both pages write into the one open file.
    lockEnabled->setChecked(true);
    lockMinutes->setValue(42);
    notice->setText(QString::fromUtf16(u"점검 중입니다"));
    atLogon->setChecked(false);
    const QString data = dir.Path() + "XV.dat";
    ASSERT_TRUE(Save(data));
    const auto records = xvdata::Parse(TempFolder::ReadFile(data));
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 4u);
    EXPECT_EQ(records->at({3002, 0}), QByteArray("\x2A\0\0\0", 4));

    // Back to the factory values, then the saved file: the pages show what they wrote.
    ASSERT_TRUE(Load(dir.Path() + "XVOrg.dat", true));
    EXPECT_TRUE(WaitUntil([&] { return lockMinutes->value() == 10; }));
    EXPECT_TRUE(atLogon->isChecked());
    ASSERT_TRUE(Load(data, false));
    EXPECT_TRUE(WaitUntil([&] { return lockMinutes->value() == 42; }));
    EXPECT_TRUE(lockEnabled->isChecked());
    EXPECT_EQ(notice->text(), QString::fromUtf16(u"점검 중입니다"));
    EXPECT_FALSE(atLogon->isChecked());
    EXPECT_FALSE(Load(dir.Path() + "missing.dat", false));
}

TEST_F(PageHost, NoticePageExchangesRecordsWithTheClient) {
    ASSERT_EQ(LoadCatalogue(), 2);
    ASSERT_TRUE(Load(dir.Path() + "XVOrg.dat", true));
    CXVDialog* note = pages[1];

    // What the client's record said shows on the page; records of other kinds do not.
    const auto deliver = [&](std::int32_t code, const char16_t* text) {
        const QByteArray data(reinterpret_cast<const char*>(text),
                              qsizetype(std::char_traits<char16_t>::length(text) * 2));
        const QByteArray record = MakePeerRecord(code, data);
        PeerRecord head;
        std::memcpy(&head, record.constData(), sizeof head);
        for (CXVDialog* page : pages) {
            SendPageMessage(page, WM_PAGE_CLIENT_RECORD, quintptr(&head),
                            qintptr(record.constData() + sizeof head));
        }
    };
    auto* said = Find<QLabel>("clientRecord");
    ASSERT_NE(said, nullptr);
    deliver(3100, u"받았습니다");
    EXPECT_TRUE(said->text().endsWith(QString::fromUtf16(u"받았습니다")));
    deliver(2025, u"5");
    EXPECT_TRUE(said->text().endsWith(QString::fromUtf16(u"받았습니다")));

    // The page hands its text to the settings window as one record for the client.
    auto* send = note->findChild<QPushButton*>("sendToClient");
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    const QString text = QString::fromUtf16(u"이 컴퓨터는 보호되고 있습니다.");
    QByteArray expected;
    for (QChar c : text) {
        expected.append(char(c.unicode() & 0xFF));
        expected.append(char(c.unicode() >> 8));
    }
    EXPECT_EQ(host->taken, MakePeerRecord(3100, expected));
}

TEST_F(PageHost, ShippedCatalogueOffersTwoCategories) {
    const QString catalogue = dir.Path() + "XVDlg.ini";
    QStringList categories, functions;
    for (const QString& section : ini::SectionNames(catalogue)) {
        if (ini::ReadString(catalogue, section, "LEVEL", {}) == "MENU") {
            categories << ini::ReadString(catalogue, section, "NAME", {});
        } else {
            functions << section;
        }
    }
    EXPECT_EQ(categories.size(), 2);
    EXPECT_EQ(functions, (QStringList{"XVSampleLock.dll", "XVSampleNote.dll"}));
    // The factory file holds the settings window's own four items too.
    const auto records = xvdata::Parse(TempFolder::ReadFile(dir.Path() + "XVOrg.dat"));
    ASSERT_TRUE(records);
    for (std::uint32_t item : {45u, 1u, 44u, 51u}) EXPECT_TRUE(records->count({item, 0})) << item;
}
