// Blocks of bytes with a number, and the sender's executable as the receiver sees it.
#include <QCryptographicHash>
#include <QFileInfo>

#include "desktop_fixture.h"

namespace {

// The kernel's link to the running binary is resolved to a plain path, so in the test process this
// is the path a receiver has to report for a block sent from here.
QString SelfExe() {
    return QFileInfo("/proc/self/exe").canonicalFilePath();
}

QByteArray Sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

TEST_F(DesktopTest, CopyDataCarriesTheBytesTheNumberAndTheSendersExecutable) {
    // The peer takes the leading "!" as a marker and not as part of the title: the window is found
    // as "Bare" and has no handler.
    Peer& peer = WindowsPeer({"Alpha", "!Bare"});
    const auto alpha = dt::FindWindow("Alpha");
    const auto bare = dt::FindWindow("Bare");
    ASSERT_TRUE(alpha && bare);

    QByteArray large(1 << 20, '\0');
    // 7 and 256 share no factor, so all 256 byte values occur before the pattern repeats (index 37
    // gives 259 % 256 = 3). A lost or shifted piece changes the hash.
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 256);
    const struct {
        uint64_t number;
        QByteArray data;
    } cases[] = {
        {0xFEDCBA9876543210ull, QByteArray("\0\x01\xff text\n", 10)},
        {7, QByteArray()},
        {1, large},
    };
    for (const auto& c : cases) {
        // For the empty block the expected result is an answer of 0, which is not the same as no
        // answer.
        EXPECT_EQ(dt::SendCopyData(*alpha, c.number, c.data), c.data.size());
        EXPECT_EQ(peer.NextLine("copy Alpha"),
                  QStringLiteral("copy Alpha %1 %2 %3")
                      .arg(c.number)
                      .arg(QString::fromLatin1(Sha256(c.data)), SelfExe())
                      .toUtf8());
    }
    EXPECT_FALSE(dt::SendCopyData(*bare, 1, "x"));
    EXPECT_FALSE(dt::SendCopyData(*alpha, 1, QByteArray(16 << 20, 'x')));  // past the bound

    QWidget* home = OwnWindow("Home");
    QString seen;
    dt::SetCopyDataHandler(home, [&](uint64_t n, const QByteArray& data, const QString& exe) {
        seen = exe;
        return intptr_t(n + data.size());
    });
    const auto own = dt::FindWindow("Home");
    ASSERT_TRUE(own);
    EXPECT_EQ(dt::SendCopyData(*own, 40, "ab"), 42);
    EXPECT_EQ(seen, SelfExe());
}

}  // namespace
