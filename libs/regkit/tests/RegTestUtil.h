// Fixtures shared by the RegKit tests: tables as row-major blocks, owned row copies, ranges.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace regtest {

// n rows of m values, row-major, with one target per row.
struct Table {
    int n = 0;
    int m = 0;
    std::vector<double> X;
    std::vector<double> y;
    double at(int i, int j) const { return X[static_cast<size_t>(i) * m + j]; }
};

// new[] copies of the rows, as the regression tools hand them to TrainingData. Rows that a
// model released are null and skipped.
struct RowCopies {
    std::vector<double*> rows;
    explicit RowCopies(const Table& t)
    {
        for (int i = 0; i < t.n; ++i) {
            double* r = new double[t.m];
            std::copy(t.X.begin() + static_cast<ptrdiff_t>(i) * t.m, t.X.begin() + static_cast<ptrdiff_t>(i + 1) * t.m, r);
            rows.push_back(r);
        }
    }
    ~RowCopies()
    {
        for (double* r : rows) delete[] r;
    }
    RowCopies(const RowCopies&) = delete;
    RowCopies& operator=(const RowCopies&) = delete;
    double** data() { return rows.data(); }
};

// new[] arrays of the column minima and maxima, handed over to a model.
inline double* ColumnMin(const Table& t)
{
    double* v = new double[t.m];
    for (int j = 0; j < t.m; ++j) {
        v[j] = t.at(0, j);
        for (int i = 1; i < t.n; ++i) v[j] = std::min(v[j], t.at(i, j));
    }
    return v;
}
inline double* ColumnMax(const Table& t)
{
    double* v = new double[t.m];
    for (int j = 0; j < t.m; ++j) {
        v[j] = t.at(0, j);
        for (int i = 1; i < t.n; ++i) v[j] = std::max(v[j], t.at(i, j));
    }
    return v;
}

// A comma-separated table with a header: the target column and the variable columns by name.
// Empty when the file cannot be read or a name is missing.
inline Table ReadCsv(const std::string& path, const std::string& target, const std::vector<std::string>& vars)
{
    Table t;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return t;
    auto split = [](const std::string& s) {
        std::vector<std::string> f;
        std::stringstream ss(s);
        std::string item;
        while (std::getline(ss, item, ',')) f.push_back(item);
        return f;
    };
    const std::vector<std::string> header = split(line);
    auto find = [&](const std::string& name) {
        return static_cast<int>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const int yi = find(target);
    std::vector<int> xi;
    for (const std::string& v : vars) xi.push_back(find(v));
    if (yi >= static_cast<int>(header.size())) return t;
    for (int c : xi)
        if (c >= static_cast<int>(header.size())) return t;
    t.m = static_cast<int>(vars.size());
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> f = split(line);
        t.y.push_back(std::stod(f[yi]));
        for (int c : xi) t.X.push_back(std::stod(f[c]));
        ++t.n;
    }
    return t;
}

} // namespace regtest
