#pragma once
// The benchmark programs print one "RESULT key=value ..." line per measurement into a results
// file; their report modes read those lines back into records.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Record = std::map<std::string, std::string>;

inline std::vector<Record> ReadResults(const std::string& path) {
    std::vector<Record> records;
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 100000 && std::getline(in, line); ++i) {
        if (line.rfind("RESULT ", 0) != 0) continue;
        Record r;
        std::istringstream words(line.substr(7));
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) r[word.substr(0, eq)] = word.substr(eq + 1);
        }
        records.push_back(r);
    }
    return records;
}

}  // namespace bench
