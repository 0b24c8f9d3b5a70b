#pragma once
// A catalogue host that records what the reader asks of it, and a summary of the tables that a
// table of cases can compare as one text.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "catalogue/catalog.h"
#include "qt_print.h"

class RecordingHost : public xvui::CatalogHost {
public:
    void CategoryAdded(int index, const QString& name) override {
        calls << QStringLiteral("tab%1=%2").arg(index).arg(name);
    }
    bool MakePage(int slot, const QString& section, const QString& /*name*/, const QByteArray& func,
                  int id) override {
        calls << QStringLiteral("load%1=%2/%3/%4")
                     .arg(slot)
                     .arg(section, QString::fromUtf8(func))
                     .arg(id);
        return !failing.contains(section);
    }
    void PageLoadFailed(const QString& section) override {
        calls << QStringLiteral("fail=") + section;
        ++told;
    }
    void MorePagesFailed(int count) override { calls << QStringLiteral("more=%1").arg(count); }
    bool StopReading() const override { return stopAfterTold > 0 && told >= stopAfterTold; }

    QSet<QString> failing;  // sections whose page cannot be made
    int stopAfterTold = 0;  // > 0: the reading stops once this many failures were told
    int told = 0;
    QStringList calls;
};

// "Name:image(id name section,...)" per category, joined by " | ", then the page slots.
inline QString Summary(const xvui::CatalogTables& t) {
    QStringList rows;
    for (int c = 0; c < t.categoryCount; ++c) {
        const auto& category = t.categories[std::size_t(c)];
        QStringList columns;
        for (int f = 0; f < category.functionCount; ++f) {
            const auto* e = t.Entry(c, f);
            columns << QStringLiteral("%1 %2 %3").arg(e->id).arg(e->name, e->section);
        }
        rows << QStringLiteral("%1:%2(%3)")
                    .arg(category.name)
                    .arg(category.imageIndex)
                    .arg(columns.join(u','));
    }
    QStringList pages;
    for (int p = 0; p < t.pageCount; ++p) pages << t.pages[std::size_t(p)].section;
    return rows.join(QStringLiteral(" | ")) + QStringLiteral(" pages[") + pages.join(u',') + u']';
}
