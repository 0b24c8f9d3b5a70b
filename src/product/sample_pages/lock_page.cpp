// A sample settings page standing in for the product's page plug-ins: the screen lock. It does
// its load and save on a thread of its own and reports finished from there, as pages may.
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cstdint>
#include <mutex>
#include <thread>

#include "XVData.h"
#include "XVDialog.h"
#include "sample_items.h"

namespace {

class CSampleLockPage : public CXVDialog {
public:
    CSampleLockPage() = default;

protected:
    void OnInitDialog(int) override {
        auto* form = new QFormLayout(this);
        m_enabled = new QCheckBox(QStringLiteral("화면 잠금 사용"), this);
        m_enabled->setObjectName("lockEnabled");
        m_minutes = new QSpinBox(this);
        m_minutes->setObjectName("lockMinutes");
        m_minutes->setRange(1, 120);
        m_minutes->setSuffix(QStringLiteral(" 분"));
        m_state = new QLabel(this);
        m_state->setObjectName("functionState");
        form->addRow(m_enabled);
        form->addRow(QStringLiteral("잠금 대기 시간"), m_minutes);
        form->addRow(m_state);
        ShowValues();
        // The values belong to the UI thread's edits and the worker's load and save alike.
        connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
            std::lock_guard lock(m_lock);
            m_values.enabled = on ? 1 : 0;
        });
        connect(m_minutes, &QSpinBox::valueChanged, this, [this](int v) {
            std::lock_guard lock(m_lock);
            m_values.minutes = v;
        });
    }

    void OnEnableChanged(bool on) override {
        m_state->setText(on ? QStringLiteral("기능 켜짐") : QStringLiteral("기능 꺼짐"));
    }

    void OnPageLoad() override {
        Run([this] {
            Values v{sample::kDefaultLockEnabled, sample::kDefaultLockMinutes};
            GetXVData(sample::kItemLockEnabled, 0, 1, 4, &v.enabled);
            GetXVData(sample::kItemLockMinutes, 0, 1, 4, &v.minutes);
            if (v.minutes < 1 || v.minutes > 120) v.minutes = sample::kDefaultLockMinutes;
            {
                std::lock_guard lock(m_lock);
                m_values = v;
            }
            SetFinished();
            QMetaObject::invokeMethod(
                this, [this] { ShowValues(); }, Qt::QueuedConnection);
        });
    }

    void OnPageSave() override {
        Run([this] {
            Values v;
            {
                std::lock_guard lock(m_lock);
                v = m_values;
            }
            SetXVData(sample::kItemLockEnabled, 0, 4, &v.enabled);
            SetXVData(sample::kItemLockMinutes, 0, 4, &v.minutes);
            SetFinished();
        });
    }

private:
    struct Values {
        std::int32_t enabled = sample::kDefaultLockEnabled;
        std::int32_t minutes = sample::kDefaultLockMinutes;
    };

    // One piece of work at a time: the previous one has ended before the next starts.
    template <class Work>
    void Run(Work work) {
        if (m_worker.joinable()) m_worker.join();
        m_worker = std::jthread(std::move(work));
    }

    void ShowValues() {
        Values v;
        {
            std::lock_guard lock(m_lock);
            v = m_values;
        }
        const QSignalBlocker b1(m_enabled), b2(m_minutes);
        m_enabled->setChecked(v.enabled != 0);
        m_minutes->setValue(v.minutes);
    }

    QCheckBox* m_enabled = nullptr;
    QSpinBox* m_minutes = nullptr;
    QLabel* m_state = nullptr;
    std::mutex m_lock;
    Values m_values;        // guarded by m_lock
    std::jthread m_worker;  // last member: joined before the rest goes
};

}  // namespace

extern "C" Q_DECL_EXPORT CXVDialog* CreateSampleLockPage() {
    return new CSampleLockPage;
}
