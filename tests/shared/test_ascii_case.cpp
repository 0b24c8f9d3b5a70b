/*
 * Runs tables of inputs and expected answers through the text helpers: folding of case stops at
 * the ASCII letters, and a switch is searched for in the arguments after the program's path. Many
 * rows are near misses, such as letters that Unicode folding would join to an ASCII one, or a path
 * that itself contains the switch.
 */
#include <gtest/gtest.h>

#include "ascii_case.h"
#include "command_line.h"

TEST(AsciiCase, OnlyAsciiLettersFoldTogether) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"vmqsvr", "VmQsVr", true},
        {"CNT_REGCLIENT", "cnt_regclient", true},
        {"#relay", "#RELAY", true},
        {"vmqsvr", "vmqſvr", false},  // long s folds to "s" in Unicode, not here
        {"S1", "ſ1", false},
        {"k1", "\u212a1", false},  // Kelvin sign
        {"straße", "STRASSE", false},
        {"é", "É", false},  // only A-Z fold
        {"pc01", "pc01 ", false},
        {"", "", true},
        {"@[", "`{", false},  // the neighbours of the letters are not letters
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(EqualsIgnoringAsciiCase(a, b), c.equal) << c.a << " / " << c.b;
        // Tried in both orders, since a comparison that folded only its second text would accept
        // "vmqsvr" / "VmQsVr" and yet refuse the same pair swapped.
        EXPECT_EQ(EqualsIgnoringAsciiCase(b, a), c.equal) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(ContainsIgnoringAsciiCase(u"run /CHANGE_TIME now", u"/change_time"));
    EXPECT_FALSE(ContainsIgnoringAsciiCase(u"/change_time", u"/change_timeX"));
    EXPECT_FALSE(ContainsIgnoringAsciiCase(QString::fromUtf8("/ſhow"), u"/show"));
}

TEST(CommandLine, SwitchesAreLookedForInTheArgumentsOnly) {
    // The first element is the program's path: "/opt/showroom/VMQServer" contains "/show", so a
    // search that included it would answer true. The last row has no element to skip at all.
    const struct {
        QStringList arguments;
        const char* text;
        bool ignoreCase;
        bool found;
    } cases[] = {
        {{"/opt/showroom/VMQServer"}, "/show", false, false},
        {{"/home/hideki/VMQServer"}, "/hide", false, false},
        {{"/opt/showroom/VMQServer", "/hide"}, "/show", false, false},
        {{"/opt/x/VMQServer", "/show"}, "/show", false, true},
        {{"VMQServer", "x/showy"}, "/show", false, true},  // anywhere in the arguments
        {{"VMQServer", "/SHOW"}, "/show", false, false},
        {{"/opt/change_time/VXTools"}, "/change_time", true, false},
        {{"VXTools", "/Change_Time"}, "/change_time", true, true},
        {{"VXTools", "/change", "_time"}, "/change_time", true, false},  // joined by a blank
        {{}, "/show", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArgumentsContain(c.arguments, QString::fromUtf8(c.text), c.ignoreCase), c.found)
            << c.arguments.join(' ').toStdString() << " " << c.text;
    }
}
