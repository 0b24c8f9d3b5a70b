/*
 * Tests CINIFile by walking the sections of one file, copying changed values into another, and
 * reading numbers and texts that are missing or malformed. Files, sections and keys are found in
 * any letter case, yet the names already in a file keep their spelling. The merge test reads the
 * target only after its block has ended and both objects are gone.
 */
#include <gtest/gtest.h>

#include "XVINI.h"
#include "temp_folder.h"

TEST(XVINI, MergeOfTheSwitchValuesRoundTrips) {
    TempFolder dir;
    dir.Write("XVDlg.ini", "[Func.dll]\nID=3\nDISABLE=0\n[Other.dll]\nDISABLE=1\n[NoSwitch.dll]\n");
    dir.Write("xvdlg.ini.TEMP",
              "[Func.dll]\nDISABLE=1\n[Other.dll]\nDISABLE=1\n[NoSwitch.dll]\nDISABLE=1\n"
              "[New.dll]\nDISABLE=0\n");
    {
        CINIFile target(dir.Path() + "XVDlg.ini", 0);
        CINIFile source(dir.Path() + "XVDlg.ini.temp", 1);  // found in its other letter case
        CINIFile::Position pos = 0;
        char16_t name[CINIFile::kNameUnits];
        QStringList seen;
        // pos carries the place in the file from one call to the next, so the same variable must
        // go to both functions.
        for (int more = source.GetFirstSectionName(pos, name); more;
             more = source.GetNextSectionName(pos, name)) {
            const QString section = QString::fromUtf16(name);
            seen.push_back(section);
            const QString wanted = source.GetString(section, "DISABLE");
            const QString has = target.GetString(section, "DISABLE");
            // Only a switch present in both files and different is written. Func.dll goes from 0
            // to 1; Other.dll is equal, NoSwitch.dll has no key in the target and New.dll no
            // section, so all three are skipped.
            if (wanted.isEmpty() || has.isEmpty() || wanted == has) continue;
            EXPECT_EQ(target.SetString(section, "DISABLE", wanted, 0), 1);
        }
        EXPECT_EQ(seen, QStringList({"Func.dll", "Other.dll", "NoSwitch.dll", "New.dll"}));
        EXPECT_EQ(source.GetNextSectionName(pos, name), 0);
        EXPECT_EQ(name[0], u'\0');
        // Mode 1 only reads.
        EXPECT_EQ(source.SetString("Func.dll", "DISABLE", "9", 0), 0);
    }
    EXPECT_EQ(dir.Read("XVDlg.ini"),
              "[Func.dll]\nID=3\nDISABLE=1\n[Other.dll]\nDISABLE=1\n[NoSwitch.dll]\n");
    EXPECT_TRUE(dir.Read("xvdlg.ini.TEMP").contains("[Func.dll]\nDISABLE=1"));
}

TEST(XVINI, NumbersAndTextsOfMissingKeys) {
    TempFolder dir;
    dir.Write("Schedule/XVSchedule.ini", "[SETTING]\nUSE=1\nDAYS= 12x\nEMPTY=\nTEXT=abc\n");
    CINIFile ini(dir.Path() + "Schedule/xvschedule.ini", 0);
    const struct {
        const char* key;
        int result;
        int value;
    } cases[] = {
        {"USE", 1, 1}, {"days", 1, 12}, {"EMPTY", 0, -5}, {"MISSING", 0, -5}, {"TEXT", 1, 0}};
    // value starts at -5 to show whether the call wrote it: an empty or missing key returns 0 and
    // leaves it. "12x" gives the leading 12, and "abc" counts as found with the value 0.
    for (const auto& c : cases) {
        int value = -5;
        EXPECT_EQ(ini.GetNumber("setting", c.key, &value), c.result) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    char16_t buffer[CINIFile::kNameUnits];
    EXPECT_EQ(ini.GetString("SETTING", "MISSING", buffer), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(ini.GetString("nosuch", "USE"), QString());

    CINIFile fresh(dir.Path() + "new.ini", 0);
    CINIFile::Position pos = 0;
    QString name;
    EXPECT_EQ(fresh.GetFirstSectionName(pos, name), 0);
    EXPECT_EQ(fresh.SetString("A", "K", QString(300, u'가'), 0), 1);
    // The buffer form cuts the 300 characters to what fits before the terminator and returns that
    // length, while the text form below gives all of them.
    EXPECT_EQ(fresh.GetString("a", "k", buffer), CINIFile::kNameUnits - 1);
    EXPECT_EQ(fresh.GetString("A", "K").size(), 300);
}
