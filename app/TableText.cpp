/*
 * Turns comma-separated text into rows of numbers or lists of fields. Quotes have no meaning here:
 * a comma inside them splits too.
 */
#include "TableText.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>

TableRowsRead ReadTableRows(QTextStream& in, int xi, int yi, int ri, size_t limit, std::vector<TableRow>& rows)
{
    const int needed = std::max({xi, yi, ri});
    size_t read = 0;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        // Rows read before the short line stay in `rows`.
        if (fields.size() < 3 || needed >= fields.size() || xi < 0 || yi < 0) return TableRowsRead::ShortRow;
        TableRow row;
        row.X = fields[xi].toDouble();
        row.Y = fields[yi].toDouble();
        row.Diameter = ri >= 0 ? fields[ri].toFloat() : 0.0f;
        rows.push_back(row);
        // The row is stored before the test: with a limit of 2, the third row is kept and ends the
        // read.
        if (++read > limit) return TableRowsRead::TooMany;
    }
    return TableRowsRead::Complete;
}

bool ReadTableLine(QIODevice& file, QStringList& fields)
{
    if (file.atEnd()) return false;
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    fields = QString::fromUtf8(line).split(QLatin1Char(','));
    return true;
}
