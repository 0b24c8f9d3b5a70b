#include "catalog.h"

#include <QStringList>

#include "file_copy.h"
#include "ini_profile.h"

namespace ini = platform::ini;

namespace xvui {

namespace {

// At most `units` UTF-16 units, never ending inside a surrogate pair.
QString CutUnits(const QString& text, int units) {
    if (text.size() <= units) return text;
    qsizetype n = units;
    if (n > 0 && text[n - 1].isHighSurrogate()) --n;
    return text.left(n);
}

QString Key(const QString& path, const QString& section, const char* key) {
    return ini::ReadString(path, section, QString::fromLatin1(key), QString(), kValueUnits);
}

// The section names as the profile call hands them over: in file order, up to the first empty
// name, as many as fit into the list with their terminators. A name cut by the list's end would
// name another section, so it is left out with the rest.
QStringList SectionList(const QString& path) {
    QStringList names;
    qsizetype used = 0;
    for (const QString& name : ini::SectionNames(path)) {
        if (name.isEmpty()) break;
        used += name.size() + 1;
        // One more unit holds the list's final terminator.
        if (used + 1 > kSectionListUnits) break;
        names.append(name);
    }
    return names;
}

}  // namespace

const CatalogEntry* CatalogTables::Entry(int category, int function) const {
    if (category < 0 || category >= kMaxCategories || function < 0 || function >= kMaxFunctions) {
        return nullptr;
    }
    return &entries[std::size_t(category)][std::size_t(function)];
}

int ReadCatalog(const QString& path, CatalogTables& tables, CatalogHost& host) {
    int current = -1;  // row of the category the next functions belong to; -1 for none
    for (const QString& section : SectionList(path)) {
        // The name is staged in a page name of kMaxNameUnits units: a longer one is no section.
        if (section.size() > kMaxNameUnits) continue;
        const QString level = Key(path, section, "LEVEL");
        QString name = Key(path, section, "NAME");
        QString func = Key(path, section, "FUNC");
        const QString id = Key(path, section, "ID");
        const QString desc = Key(path, section, "DESC");
        const QString notUse = Key(path, section, "FUNCTION_NOT_USE");
        const QString imageClass = Key(path, section, "CLASS");

        if (ini::LeadingInt(notUse) == 1) continue;
        if (level == u"MENU") {
            if (tables.categoryCount >= kMaxCategories) {
                current = -1;  // its functions have no row either
                continue;
            }
            current = tables.categoryCount++;
            CategoryEntry& category = tables.categories[std::size_t(current)];
            const int set = ini::LeadingInt(imageClass) - 1;
            category.imageIndex = set >= 0 && set < kImageSets ? set : 0;
            category.name = name;
            category.functionCount = 0;
            host.CategoryAdded(current, name);
            continue;
        }
        if (id.isEmpty() || desc.isEmpty() || func.isEmpty() || name.isEmpty()) continue;
        if (current < 0) continue;
        CategoryEntry& category = tables.categories[std::size_t(current)];
        if (category.functionCount >= kMaxFunctions || tables.pageCount >= kMaxPages) continue;
        const int number = ini::LeadingInt(id);
        if (number < 1 || number > 65535) continue;

        name = CutUnits(name, kMaxNameUnits);
        const QByteArray factory = func.toUtf8();
        // A factory name that does not fit names no export.
        const int slot = tables.pageCount;
        if (factory.size() > kMaxFuncBytes || !host.MakePage(slot, section, factory, number)) {
            host.PageLoadFailed(section);
            continue;
        }
        tables.pages[std::size_t(slot)] = PageName{name, section};
        tables.entries[std::size_t(current)][std::size_t(category.functionCount)] =
            CatalogEntry{number, name, section};
        ++category.functionCount;
        ++tables.pageCount;
    }
    return 1;
}

bool ScheduleEditorNamed(const QString& path) {
    return !Key(path, QStringLiteral("XVSCEdit.dll"), "NAME").isEmpty();
}

QString WorkingCopyPath(const QString& catalogPath) {
    return catalogPath + QStringLiteral(".temp");
}

bool RefreshWorkingCopy(const QString& catalogPath) {
    const QString target = WorkingCopyPath(catalogPath);
    MakeWritable(target);
    return CopyFileReplacing(catalogPath, target);
}

int ReadDisableValue(const CatalogTables& tables, const QString& workingCopy, int category,
                     int function) {
    const CatalogEntry* entry = tables.Entry(category, function);
    if (!entry || entry->section.isEmpty()) return 0;
    return ini::ReadInt(workingCopy, entry->section, QStringLiteral("DISABLE"), 0);
}

bool WriteDisableValue(const QString& workingCopy, const QString& section, int value) {
    if (section.isEmpty()) return false;
    return ini::WriteString(workingCopy, section, QStringLiteral("DISABLE"),
                            QString::number(value));
}

}  // namespace xvui
