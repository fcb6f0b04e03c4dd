// The bytes are a comma-separated table for the table layer: the first two bytes choose the
// columns (and points or circles), the rest is the file.
#include "FuzzCommon.h"

#include "TableText.h"

#include <QBuffer>
#include <QByteArray>
#include <QTextStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 2), int(size - 2));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    const QStringList header = in.readLine().split(QLatin1Char(','));
    if (header.size() < 3) return 0;
    // Column choices as the dialog can make them: an index of the header, or -1 for no diameter.
    const int n = header.size();
    const int xi = data[0] % n, yi = (data[0] / 16) % n;
    const int ri = data[1] & 1 ? data[1] / 2 % n : -1;
    const size_t limit = 200;
    std::vector<TableRow> rows;
    const TableRowsRead read = ReadTableRows(in, xi, yi, ri, limit, rows);
    FUZZ_CHECK(rows.size() <= limit + 1);
    FUZZ_CHECK((read == TableRowsRead::TooMany) == (rows.size() == limit + 1));
    for (const TableRow& r : rows) FUZZ_CHECK(ri >= 0 || r.Diameter == 0);
    return 0;
}
