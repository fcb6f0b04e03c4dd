// Text forms used by the Properties dock.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <string>

// A LAS project GUID as text: its four stored fields (little-endian 32, 16 and 16 bits,
// then eight bytes) in lower-case hex, 8-4-4-4-12.
inline QString GuidText(const uint8_t* b)
{
    auto hex = [](uint64_t v, int digits) { return QString("%1").arg(v, digits, 16, QChar('0')); };
    const uint32_t d1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    const uint16_t d2 = uint16_t(b[4] | b[5] << 8);
    const uint16_t d3 = uint16_t(b[6] | b[7] << 8);
    QString tail;
    for (int i = 10; i < 16; ++i) tail += hex(b[i], 2);
    return hex(d1, 8) + "-" + hex(d2, 4) + "-" + hex(d3, 4) + "-" + hex(b[8], 2) + hex(b[9], 2) + "-" + tail;
}

// A fixed-width header text without its padding.
inline QString HeaderText(const std::string& s)
{
    std::string t = s.substr(0, s.find('\0'));
    return QString::fromLocal8Bit(t.data(), int(t.size()));
}

inline QString Local8Bit(const char* s) { return s ? QString::fromLocal8Bit(s) : QString(); }
inline QString Local8Bit(const std::string& s) { return QString::fromLocal8Bit(s.data(), int(s.size())); }

// GDAL's band data type codes as the Properties dock names them; empty for other codes.
inline QString DataTypeName(int code)
{
    static const char* const names[] = {"Unknown", "Byte", "Unsigned Int", "Integer", "Unsigned Long", "Long",
                                        "Float", "Double", "Complex Int16", "Complex Int32", "Complex Float32",
                                        "Complex Float64"};
    return code >= 0 && code < 12 ? QString(names[code]) : QString();
}

// The number of lines of a text file as line-by-line reading counts them: a last line
// without a line break counts too. Reads in large blocks.
inline long long CountLines(QIODevice& device)
{
    long long lines = 0;
    char last = '\n';
    QByteArray block;
    while (true) {
        block = device.read(1 << 20);
        if (block.isEmpty()) break;
        lines += block.count('\n');
        last = block.back();
    }
    if (last != '\n') ++lines;
    return lines;
}
