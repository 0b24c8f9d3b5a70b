#pragma once
// The function catalogue "XVDlg.ini": category sections become tabs, function sections become
// function buttons with a page from a plug-in, in file order. Every table has a fixed size; a
// section that would not fit (a seventh category, a ninth function, a hundredth page, a
// function with no category before it, a section name past 39 units, an ID outside 1-65535)
// is left out, so nothing is ever read or written outside the tables.
//
// Qt Core only. Threads: the UI thread (the catalogue is read and the switches are written
// there); the functions keep no state of their own.

#include <QByteArray>
#include <QString>
#include <array>

#include "ini_profile.h"

namespace xvui {

inline constexpr int kMaxCategories = 6;
inline constexpr int kMaxFunctions = 8;
inline constexpr int kPageSlots = 100;
// Every loop over the page slots stops at the first empty one, so one slot always stays empty.
inline constexpr int kMaxPages = kPageSlots - 1;
inline constexpr int kMaxNameUnits = 39;         // section and function names
inline constexpr int kMaxFuncBytes = 127;        // the factory's name in 8-bit text
inline constexpr int kValueUnits = 260;          // every key is read into this many units
inline constexpr int kSectionListUnits = 26000;  // the list of section names, terminators included
inline constexpr int kImageSets = 5;
// Failed pages told one by one; the catalogue may come from a client and name hundreds.
inline constexpr int kLoadFailuresNamed = 3;
// The catalogue is read no further than this. The tables take 6 categories and 99 pages, each
// read through seven keys of at most 259 units: with every value at full length in Korean such
// a catalogue stays under 600 KiB, and a real one is a few KiB. The bound keeps a file from
// outside (in server mode the edited client's) from costing more than a few MiB to read.
inline constexpr qint64 kMaxCatalogBytes = qint64(1) << 20;

struct CategoryEntry {
    QString name;        // tab text
    int imageIndex = 0;  // 0 .. kImageSets - 1
    int functionCount = 0;
};

struct CatalogEntry {
    int id = 0;       // the page's identifier, 0 for an unused column
    QString name;     // button text and page name
    QString section;  // the section, which is the plug-in's file name
};

struct PageName {
    QString name;
    QString section;
};

struct CatalogTables {
    int categoryCount = 0;
    std::array<CategoryEntry, kMaxCategories> categories{};
    std::array<std::array<CatalogEntry, kMaxFunctions>, kMaxCategories> entries{};
    int pageCount = 0;
    std::array<PageName, kPageSlots> pages{};

    // Column `function` of row `category`, or null outside the tables.
    const CatalogEntry* Entry(int category, int function) const;
};

// What the window does while the catalogue is read.
class CatalogHost {
public:
    virtual ~CatalogHost() = default;
    // Category section number `index` was read; its tab gets `name`.
    virtual void CategoryAdded(int index, const QString& name) = 0;
    // Makes the page of the function `name` (at most kMaxNameUnits units) into page slot `slot`
    // (< kMaxPages); false when it cannot be made. `func` is the factory's name in 8-bit text,
    // at most kMaxFuncBytes bytes.
    virtual bool MakePage(int slot, const QString& section, const QString& name,
                          const QByteArray& func, int id) = 0;
    // A function's page could not be made (the window names the plug-in in a message). Only
    // the first kLoadFailuresNamed failures of a reading come here.
    virtual void PageLoadFailed(const QString& section) = 0;
    // Once after the reading, when more pages than kLoadFailuresNamed could not be made: how
    // many more (the window tells the count in one message).
    virtual void MorePagesFailed(int count) = 0;
    // True once the reading is to go no further (the window's close began while one of the
    // messages above was up): no further section is read, so no further page is made or told.
    virtual bool StopReading() const { return false; }
};

// One reading of the catalogue at `path`, of its first kMaxCatalogBytes bytes; a longer file is
// named on stderr.
platform::ini::ParsedFile ReadCatalogFile(const QString& path);

// Fills `tables` (expected empty) from the catalogue, asking `host` for each function's page,
// until the host says to stop. Every page that cannot be made is named on stderr. A missing file
// gives no categories. Returns 1.
int ReadCatalog(const platform::ini::ParsedFile& catalog, CatalogTables& tables, CatalogHost& host);
int ReadCatalog(const QString& path, CatalogTables& tables, CatalogHost& host);

// True when the section "XVSCEdit.dll" has a non-empty NAME (the schedule editor is offered).
bool ScheduleEditorNamed(const platform::ini::ParsedFile& catalog);
bool ScheduleEditorNamed(const QString& path);

// The catalogue's working copy: the catalogue's path followed by ".temp".
QString WorkingCopyPath(const QString& catalogPath);

// Replaces the working copy with a copy of the catalogue, making it writable first. With no
// catalogue the working copy stays as it is. Returns true when it was replaced.
bool RefreshWorkingCopy(const QString& catalogPath);

// The DISABLE number of a function in the working copy (read as far as the catalogue is); 0
// when missing, for an empty section name or outside the tables.
int ReadDisableValue(const CatalogTables& tables, const QString& workingCopy, int category,
                     int function);

// Writes DISABLE = value ("%d") into `section` of the working copy; nothing for an empty section
// name or a working copy past kMaxCatalogBytes (said on stderr). Returns false when nothing was
// written.
bool WriteDisableValue(const QString& workingCopy, const QString& section, int value);

}  // namespace xvui
