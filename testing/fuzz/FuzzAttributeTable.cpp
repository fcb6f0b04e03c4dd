// The bytes are a table file for the attribute table window, which reads it a page at a time
// and continues each page from the position where the last one stopped. Every page size must
// give the lines a single pass gives.
#include "FuzzCommon.h"

#include "TableText.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int page = 1 + data[0] % 7;
    const std::string path = fuzz::Scratch("table.csv");
    fuzz::WriteFile(path, data + 1, size - 1);

    QList<QStringList> straight;
    {
        QFile file(QString::fromStdString(path));
        FUZZ_CHECK(file.open(QIODevice::ReadOnly));
        QStringList fields;
        while (ReadTableLine(file, fields)) straight.append(fields);
    }

    QList<QStringList> paged;
    qint64 mark = 0;
    for (;;) {
        QFile file(QString::fromStdString(path));
        FUZZ_CHECK(file.open(QIODevice::ReadOnly));
        FUZZ_CHECK(file.seek(mark));
        QStringList fields;
        int taken = 0;
        while (taken < page && ReadTableLine(file, fields)) {
            paged.append(fields);
            ++taken;
        }
        mark = file.pos();
        if (taken < page) break;
        FUZZ_CHECK(paged.size() <= straight.size());
    }
    FUZZ_CHECK(paged == straight);
    return 0;
}
