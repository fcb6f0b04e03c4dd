// Reading comma-separated table files: the table layer's rows and the attribute table's
// lines. QtCore only, so the parsing is tested and fuzzed without a window.
#pragma once

#include <QStringList>

#include <cstddef>
#include <vector>

class QIODevice;
class QTextStream;

// One row of the table layer; Diameter is 0 in a point table.
struct TableRow {
    double X = 0;
    double Y = 0;
    float Diameter = 0;
};

enum class TableRowsRead {
    Complete, // every line read
    ShortRow, // a line with fewer than three fields or without a chosen column ended the read
    TooMany,  // more than `limit` rows: the read stopped at limit + 1
};

// Appends one row per line left in `in`, taking X, Y and the diameter from the fields at
// `xi`, `yi` and `ri` (no diameter when `ri` is negative); fields that are not numbers give 0.
TableRowsRead ReadTableRows(QTextStream& in, int xi, int yi, int ri, size_t limit, std::vector<TableRow>& rows);

// The next line of `file` without its line break, split at every ","; false at the end.
bool ReadTableLine(QIODevice& file, QStringList& fields);
