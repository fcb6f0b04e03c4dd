// Reads a comma-separated table as the program's table readers do: the first line is the
// header, fields are split at every "," with no quoting, empty fields kept.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ombrio_test {

inline std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

struct CsvTable {
    std::string header;
    std::vector<std::string> lines;          // the rows as written
    std::vector<std::vector<double>> rows;   // the non-empty fields of each row as numbers
};

inline CsvTable ReadCsvTable(const std::string& path)
{
    CsvTable t;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, t.header)) return t;
    while (std::getline(in, line)) {
        t.lines.push_back(line);
        std::vector<double> row;
        for (const std::string& f : SplitFields(line))
            if (!f.empty()) row.push_back(std::stod(f));
        t.rows.push_back(row);
    }
    return t;
}

} // namespace ombrio_test
