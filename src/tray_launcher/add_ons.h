#pragma once
// Add-ons: every direct sub-folder of the add-on folder in the launcher's folder holds a
// "Setup.ini" whose [INFO] keys RUN, FILENAME, PARAMETER and SHOWMODE say what to open.
//
// Threads: the launcher's UI thread (AddOnRunFlag: any thread).

#include <QString>
#include <atomic>

// Set at start, cleared by the first RunAddOns: the scan runs at most once per run.
class AddOnRunFlag {
public:
    // True on the first call only.
    bool Take() { return m_set.exchange(false); }

private:
    std::atomic<bool> m_set{true};
};

// The flag of this process.
AddOnRunFlag& ProcessAddOnRunFlag();

// Runs RunAddOn for every direct sub-folder of programFolder + folder ("AddOn" when folder is
// empty), in the order the file system lists them, once per flag; a missing folder runs none.
// programFolder ends with '/'; when empty nothing runs.
void RunAddOns(const QString& folder, const QString& programFolder,
               AddOnRunFlag& flag = ProcessAddOnRunFlag());

// Opens the add-on of `folder` when its RUN is exactly "1": FILENAME (relative to the folder, or
// absolute; drive letters mapped) runs with PARAMETER split into arguments as Windows splits a
// command line, in the add-on's folder; a file that is not a program, or that the system
// cannot start as one (ENOEXEC: a document with the execute bit), opens with xdg-open.
// A value of 259 characters or more is taken as too long and the add-on is skipped. 0 when
// FILENAME is empty, else 1.
int RunAddOn(const QString& folder);

// The show state that a SHOWMODE text names: the last word of the table found in it (case
// counts), SW_SHOW (5) when none is.
int ShowStateOf(const QString& showMode);
