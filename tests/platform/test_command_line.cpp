#include <gtest/gtest.h>

#include "windows_command_line.h"

TEST(CommandLine, SplitsAsWindowsDoes) {
    const struct {
        const char* line;
        QStringList argv;
    } cases[] = {
        // The arguments of the run-time library's documented examples.
        {R"(p "abc" d e)", {"p", "abc", "d", "e"}},
        {R"(p a\\b d"e f"g h)", {"p", R"(a\\b)", "de fg", "h"}},
        {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
        {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
        {R"(p a"b"" c d)", {"p", R"(ab" c d)"}},
        // The program name: quotes group, backslashes stay, a quote inside is dropped.
        {R"("C:\Program Files\VX\XVCnt.exe" /password:x)",
         {R"(C:\Program Files\VX\XVCnt.exe)", "/password:x"}},
        {R"(C:\VX\a\"b c)", {R"(C:\VX\a\b c)"}},
        {R"(/opt/vx/XVInitWz.exe /password:secret)", {"/opt/vx/XVInitWz.exe", "/password:secret"}},
        // Blanks, empty and unclosed quotes, backslashes at the end.
        {"  \tprog\t a  b \t", {"prog", "a", "b"}},
        {R"(p "" "")", {"p", "", ""}},
        {R"(p "unclosed arg)", {"p", "unclosed arg"}},
        {R"(p trail\\)", {"p", R"(trail\\)"}},
        {R"(p \"quoted\")", {"p", R"("quoted")"}},
        {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
        {R"(p "a\"b")", {"p", R"(a"b)"}},
        {R"(p ab"c d"e)", {"p", "abc de"}},
        {"", {}},
        {"   ", {}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::SplitWindowsCommandLine(QString::fromUtf8(c.line)), c.argv) << c.line;
    }
}
