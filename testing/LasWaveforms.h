// LAS files with waveform data packets as acquisition software writes them: a wave packet
// descriptor record (LASF_Spec 100), records of a wave packet format that point into the
// waveform data packet record after the points (LAS 1.3: the one record there; LAS 1.4: an
// extended record), the header's start field and the global encoding's internal bit; and the
// check that an output's descriptors still find their input's samples.
#pragma once

#include "LasRecordBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ombrio_test {

struct WaveformLayout {
    int minor = 3;     // 3 or 4
    int format = 4;    // 4, 5, 9 or 10
    bool block = true; // the records point into a block after the points; else descriptor 0
    int x0 = 0;        // metres east of the usual square
};

constexpr size_t kWavePacketBytes = 24;

// Where a format's wave packet descriptor starts in its records.
inline size_t WavePacketAt(int format) { return format == 4 ? 28 : format == 5 ? 34 : format == 9 ? 30 : 38; }

// The generated records of GenerateRecords under a 1.3 or 1.4 header, each pointing at a packet
// of its own in the waveform data that follow the points.
inline std::string GenerateWaveforms(const WaveformLayout& w)
{
    const std::string source = GenerateRecords({w.minor == 4 ? 4 : 2, w.format, 0, false, w.x0});
    const Stored plain = Parse(source);
    const size_t oldHeader = GetBytes<uint16_t>(source, 94);
    const size_t headerSize = w.minor == 4 ? 375 : 235;
    std::string h = source.substr(0, oldHeader);
    h.resize(headerSize, '\0');
    h[25] = static_cast<char>(w.minor);
    PutBytes<uint16_t>(h, 94, uint16_t(headerSize));

    std::string vlr(54 + 26, '\0');
    std::memcpy(&vlr[2], "LASF_Spec", 9);
    PutBytes<uint16_t>(vlr, 18, 100);
    PutBytes<uint16_t>(vlr, 20, 26);
    std::memcpy(&vlr[22], "wave packet descriptor", 22);
    vlr[54] = 8; // bits per sample
    PutBytes<uint32_t>(vlr, 56, uint32_t(kWavePacketBytes));
    PutBytes<uint32_t>(vlr, 60, 1000); // picoseconds between samples
    PutBytes<double>(vlr, 64, 1.0);

    const size_t offset = headerSize + vlr.size(), n = plain.records.size();
    const uint64_t pointsEnd = offset + n * plain.length;
    PutBytes<uint32_t>(h, 96, uint32_t(offset));
    PutBytes<uint32_t>(h, 100, 1);
    PutBytes<uint16_t>(h, 6, w.block ? 2 : 0);
    PutBytes<uint64_t>(h, 227, w.block ? pointsEnd : 0);
    if (w.minor == 4) {
        PutBytes<uint64_t>(h, 235, w.block ? pointsEnd : 0);
        PutBytes<uint32_t>(h, 243, w.block ? 1 : 0);
    }

    std::string file = h + vlr;
    const size_t at = WavePacketAt(w.format);
    for (size_t k = 0; k < n; ++k) {
        std::string rec = plain.records[k];
        rec[at] = w.block ? 1 : 0;
        PutBytes<uint64_t>(rec, at + 1, w.block ? 60 + k * kWavePacketBytes : 0);
        PutBytes<uint32_t>(rec, at + 9, w.block ? uint32_t(kWavePacketBytes) : 0);
        file += rec;
    }
    if (w.block) {
        std::string block(60 + n * kWavePacketBytes, '\0');
        std::memcpy(&block[2], "LASF_Spec", 9);
        PutBytes<uint16_t>(block, 18, 65535);
        PutBytes<uint64_t>(block, 20, n * kWavePacketBytes);
        std::memcpy(&block[28], "waveform data", 13);
        for (size_t k = 0; k < n; ++k) {
            PutBytes<uint32_t>(block, 60 + k * kWavePacketBytes, uint32_t(k) + 1);
            for (size_t j = 4; j < kWavePacketBytes; ++j)
                block[60 + k * kWavePacketBytes + j] = static_cast<char>((k * 13 + j * 7) & 0xFF);
        }
        file += block;
    }
    return file;
}

// The samples a record's descriptor points to in the file `bytes` (whose header's start field
// finds the waveform data packet record), or empty when it points nowhere.
inline std::string WavePacket(const std::string& bytes, int format, const std::string& rec)
{
    const size_t at = WavePacketAt(format);
    if (rec[at] == 0) return {};
    const uint64_t start = GetBytes<uint64_t>(bytes, 227), off = GetBytes<uint64_t>(rec, at + 1);
    const uint32_t size = GetBytes<uint32_t>(rec, at + 9);
    if (start < 235 || start + 60 > bytes.size() || off + size > bytes.size() - start) return {};
    return bytes.substr(start + off, size);
}

// The output's header finds its waveform data right after its points, with the internal bit,
// and every record points at the samples its input record did (in one of `inputs`).
inline void ExpectWaveformsResolve(const std::vector<std::string>& inputs, const std::string& output)
{
    const Stored out = Parse(output);
    const size_t offset = GetBytes<uint32_t>(output, 96);
    EXPECT_EQ(GetBytes<uint64_t>(output, 227), offset + out.records.size() * out.length) << "start of waveform data";
    EXPECT_EQ(GetBytes<uint16_t>(output, 6) & 6, 2) << "global encoding: internal waveform data";
    std::map<std::string, std::string> packets; // by the record's position
    for (const std::string& input : inputs) {
        const Stored in = Parse(input);
        ASSERT_EQ(out.format, in.format);
        for (const std::string& rec : in.records) packets[rec.substr(0, 8)] = WavePacket(input, in.format, rec);
    }
    size_t pointing = 0;
    for (const std::string& rec : out.records) {
        const auto it = packets.find(rec.substr(0, 8));
        ASSERT_NE(it, packets.end());
        ASSERT_EQ(WavePacket(output, out.format, rec), it->second);
        pointing += !it->second.empty();
    }
    EXPECT_GT(pointing, 0u);
}

} // namespace ombrio_test
