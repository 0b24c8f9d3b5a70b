// The function catalogue's cost: the real XVUI from a fresh program folder, started on the
// offscreen platform with catalogues of many sections and one of 100 MB of comments, timed from
// its start to its trace "settings window built", with its peak memory (VmHWM) at that moment.
//
//   catalogue run --bin DIR [--defaults DIR] --label NAME [--bound SECONDS] [--quick]
//       prints one "RESULT bench=catalogue ..." line per catalogue. The programs, libraries,
//       plug-ins and factory data come from --bin, the settings from --defaults (DIR/../defaults
//       of --bin when not given): a program folder also holds what its user edited or stored
//       there (settings, a password that the benchmark's answers would not match, a data file).
//   catalogue report RESULTS-FILE
//       prints the markdown table of the RESULT lines (one column per label)

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_results.h"

namespace {

struct Shape {
    std::string name;  // the row's name, one word
    int sections = 0;  // extra sections after the sample catalogue
    qint64 commentBytes = 0;
};

// The sample catalogue followed by `sections` switched-off function sections (all seven keys of
// each are read, none loads a page) or by `commentBytes` of comment lines.
QByteArray Catalogue(const QByteArray& sample, const Shape& shape) {
    QByteArray out = sample;
    if (!out.endsWith('\n')) out += '\n';
    for (int i = 0; i < shape.sections; ++i) {
        out += "[F" + QByteArray::number(i).rightJustified(5, '0') + ".dll]\nFUNCTION_NOT_USE=1\n";
    }
    return out;
}

bool WriteCatalogue(const QString& path, const QByteArray& sample, const Shape& shape) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(Catalogue(sample, shape));
    const QByteArray line = "; " + QByteArray(77, 'c') + "\n";
    for (qint64 written = 0; written < shape.commentBytes; written += line.size()) f.write(line);
    return f.error() == QFileDevice::NoError;
}

long PeakKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// A file the build makes in a program folder: an ELF program, library or plug-in, or the
// factory data file, which no program writes.
bool MadeByTheBuild(const QString& path) {
    if (QFileInfo(path).fileName() == QLatin1String("XVOrg.dat")) return true;
    static const char elf[] = {0x7f, 'E', 'L', 'F'};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray(elf, sizeof elf);
}

// One start of XVUI from a fresh program folder (what the build made in `bin`, the settings of
// `defaults`) with this catalogue; prints its RESULT line.
void Measure(const QString& bin, const QString& defaults, const QString& label, const Shape& shape,
             int boundSeconds) {
    QTemporaryDir work;
    const QString folder = work.path() + "/bin/";
    QDir().mkpath(folder + "Except");
    QDir().mkpath(work.path() + "/session");
    const QDir source(bin), settings(defaults);
    for (const QString& name : source.entryList(QDir::Files)) {
        const QString path = source.filePath(name);
        if (MadeByTheBuild(path)) QFile::copy(path, folder + name);
    }
    for (const QString& name : settings.entryList(QDir::Files)) {
        QFile::copy(settings.filePath(name), folder + name);
    }
    QFile sampleFile(settings.filePath("XVDlg.ini"));
    sampleFile.open(QIODevice::ReadOnly);
    const QByteArray sample = sampleFile.readAll();
    if (!WriteCatalogue(folder + "XVDlg.ini", sample, shape)) {
        std::fprintf(stderr, "catalogue: cannot write the catalogue\n");
        return;
    }
    const qint64 catalogueBytes = QFileInfo(folder + "XVDlg.ini").size();
    // A fresh machine: the password is set twice; any later question is answered No.
    QFile answers(folder + "answers");
    answers.open(QIODevice::WriteOnly);
    answers.write("text:pw\ntext:pw\nNo\nNo\nNo\n");
    answers.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PCVESTRA_ANSWERS", folder + "answers");
    env.insert("PCVESTRA_SESSION_DIR", work.path() + "/session");
    env.insert("PCVESTRA_TRACE", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(folder + "XVUI");
    QByteArray err;
    bool built = false;
    long peak = -1;
    while (!built && clock.elapsed() < boundSeconds * 1000LL) {
        p.waitForReadyRead(20);
        err += p.readAllStandardError();
        built = err.contains("settings window built");
        const long now = PeakKiB(p.processId());
        if (now > peak) peak = now;  // so that a run that never builds still shows its peak
        if (p.state() == QProcess::NotRunning) break;
    }
    const double seconds = clock.elapsed() / 1000.0;
    if (built) peak = PeakKiB(p.processId());
    if (p.state() != QProcess::NotRunning) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
    }
    std::printf("RESULT bench=catalogue label=%s shape=%s bytes=%lld built=%d seconds=%.2f "
                "peak_mb=%.1f bound=%d\n",
                label.toUtf8().constData(), shape.name.c_str(), (long long)catalogueBytes,
                built ? 1 : 0, seconds, peak / 1024.0, boundSeconds);
    std::fflush(stdout);
    if (!built && p.exitStatus() == QProcess::NormalExit && clock.elapsed() < boundSeconds * 1000LL) {
        std::fprintf(stderr, "catalogue: XVUI ended without its window:\n%s\n", err.constData());
    }
}

std::string Pretty(const std::string& shape) {
    if (shape == "100MB-comments") return "sample + 100 MB of comments";
    if (shape == "sample") return "sample (2 categories, 2 pages)";
    const std::size_t dash = shape.find('-');
    std::string n = shape.substr(0, dash);
    if (n.size() > 3) n.insert(n.size() - 3, ",");
    return "sample + " + n + " sections";
}

int Report(const std::string& path) {
    std::vector<std::string> shapes, labels;
    std::map<std::pair<std::string, std::string>, bench::Record> cells;
    for (const bench::Record& r : bench::ReadResults(path)) {
        if (r.count("bench") == 0 || r.at("bench") != "catalogue") continue;
        const std::string shape = r.at("shape"), label = r.at("label");
        if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end()) shapes.push_back(shape);
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        cells[{shape, label}] = r;
    }
    if (shapes.empty()) return 0;
    std::printf("\n| catalogue | size |");
    for (const std::string& l : labels) std::printf(" %s: window built | %s: peak memory |", l.c_str(), l.c_str());
    std::printf(" target |\n|---|---|");
    for (std::size_t i = 0; i < labels.size(); ++i) std::printf("---|---|");
    std::printf("---|\n");
    for (const std::string& s : shapes) {
        std::string size;
        for (const std::string& l : labels) {
            if (cells.count({s, l})) size = cells[{s, l}].at("bytes");
        }
        const double kb = std::stod(size.empty() ? "0" : size) / 1024.0;
        if (kb >= 1024) {
            std::printf("| %s | %.0f MB |", Pretty(s).c_str(), kb / 1024.0);
        } else if (kb < 1) {
            std::printf("| %s | %s bytes |", Pretty(s).c_str(), size.c_str());
        } else {
            std::printf("| %s | %.0f KB |", Pretty(s).c_str(), kb);
        }
        for (const std::string& l : labels) {
            if (!cells.count({s, l})) {
                std::printf(" - | - |");
                continue;
            }
            bench::Record& r = cells[{s, l}];
            if (r.at("built") == "1") {
                std::printf(" %s s | %s MB |", r.at("seconds").c_str(), r.at("peak_mb").c_str());
            } else {
                std::printf(" no window in %s s | %s MB so far |", r.at("bound").c_str(),
                            r.at("peak_mb").c_str());
            }
        }
        std::printf(" within 1 s of the sample, under 100 MB |\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "report") return Report(args[2].toStdString());
    if (args.size() < 2 || args[1] != "run") {
        std::fprintf(stderr,
                     "usage: catalogue run --bin DIR [--defaults DIR] --label NAME [--bound S] "
                     "[--quick]\n"
                     "       catalogue report RESULTS-FILE\n");
        return 2;
    }
    QString bin, defaults, label = "now";
    int bound = 120;
    bool quick = false;
    for (int i = 2; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--bin" && more)
            bin = args[++i];
        else if (a == "--defaults" && more)
            defaults = args[++i];
        else if (a == "--label" && more)
            label = args[++i];
        else if (a == "--bound" && more)
            bound = args[++i].toInt();
        else if (a == "--quick")
            quick = true;
    }
    if (bin.isEmpty()) {
        std::fprintf(stderr, "catalogue: --bin is required\n");
        return 2;
    }
    if (defaults.isEmpty()) defaults = bin + "/../defaults";
    if (!QFileInfo::exists(defaults + "/XVDlg.ini")) {
        std::fprintf(stderr, "catalogue: no default catalogue in %s (give --defaults)\n",
                     defaults.toUtf8().constData());
        return 2;
    }
    std::vector<Shape> shapes = {{"sample", 0, 0},
                                 {"3000-sections", 3000, 0},
                                 {"10000-sections", 10000, 0},
                                 {"20000-sections", 20000, 0},
                                 {"100MB-comments", 0, qint64(100) << 20}};
    if (quick) shapes = {{"sample", 0, 0}, {"3000-sections", 3000, 0}};
    for (const Shape& s : shapes) Measure(bin, defaults, label, s, bound);
    return 0;
}
