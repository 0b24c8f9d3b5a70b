#include "catalogue/catalog.h"

#include <QFileInfo>
#include <QStringList>

#include "file_copy.h"
#include "ini_profile.h"
#include "trace.h"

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

QString Key(const ini::ParsedFile& catalog, const QString& section, const char16_t* key) {
    return catalog.ReadString(section, key, QString(), kValueUnits);
}

// The section names as the profile call hands them over: in file order, up to the first empty
// name, as many as fit into the list with their terminators. A name cut by the list's end would
// name another section, so it is left out with the rest.
QStringList SectionList(const ini::ParsedFile& catalog) {
    QStringList names;
    qsizetype used = 0;
    for (const QString& name : catalog.SectionNames()) {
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

ini::ParsedFile ReadCatalogFile(const QString& path) {
    ini::ParsedFile catalog(path, kMaxCatalogBytes);
    if (catalog.Cut()) {
        platform::Report(QStringLiteral("catalogue %1: larger than %2 bytes, read no further")
                             .arg(path)
                             .arg(kMaxCatalogBytes));
    }
    return catalog;
}

int ReadCatalog(const QString& path, CatalogTables& tables, CatalogHost& host) {
    return ReadCatalog(ReadCatalogFile(path), tables, host);
}

int ReadCatalog(const ini::ParsedFile& catalog, CatalogTables& tables, CatalogHost& host) {
    int current = -1;  // row of the category the next functions belong to; -1 for none
    int failures = 0;
    for (const QString& section : SectionList(catalog)) {
        if (host.StopReading()) return 1;
        // The name is staged in a page name of kMaxNameUnits units: a longer one is no section.
        if (section.size() > kMaxNameUnits) continue;
        const QString level = Key(catalog, section, u"LEVEL");
        QString name = Key(catalog, section, u"NAME");
        QString func = Key(catalog, section, u"FUNC");
        const QString id = Key(catalog, section, u"ID");
        const QString desc = Key(catalog, section, u"DESC");
        const QString notUse = Key(catalog, section, u"FUNCTION_NOT_USE");
        const QString imageClass = Key(catalog, section, u"CLASS");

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
        if (factory.size() > kMaxFuncBytes ||
            !host.MakePage(slot, section, name, factory, number)) {
            platform::Report(QStringLiteral("page module %1 could not be loaded").arg(section));
            if (++failures <= kLoadFailuresNamed) host.PageLoadFailed(section);
            continue;
        }
        tables.pages[std::size_t(slot)] = PageName{name, section};
        tables.entries[std::size_t(current)][std::size_t(category.functionCount)] =
            CatalogEntry{number, name, section};
        ++category.functionCount;
        ++tables.pageCount;
    }
    if (failures > kLoadFailuresNamed) host.MorePagesFailed(failures - kLoadFailuresNamed);
    return 1;
}

bool ScheduleEditorNamed(const ini::ParsedFile& catalog) {
    return !Key(catalog, QStringLiteral("XVSCEdit.dll"), u"NAME").isEmpty();
}

bool ScheduleEditorNamed(const QString& path) {
    return ScheduleEditorNamed(ReadCatalogFile(path));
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
    return ini::ParsedFile(workingCopy, kMaxCatalogBytes).ReadInt(entry->section, u"DISABLE", 0);
}

bool WriteDisableValue(const QString& workingCopy, const QString& section, int value) {
    if (section.isEmpty()) return false;
    // A rewrite holds the whole file in memory: one past the bound is left as it is.
    if (QFileInfo(workingCopy).size() > kMaxCatalogBytes) {
        platform::Report(QStringLiteral("%1: larger than %2 bytes, switch not written")
                             .arg(workingCopy)
                             .arg(kMaxCatalogBytes));
        return false;
    }
    return ini::WriteString(workingCopy, section, QStringLiteral("DISABLE"),
                            QString::number(value));
}

}  // namespace xvui
