/*
 * Streams selected points from LAS inputs into new LAS files, block by block. For each block
 * RunBlockExtraction reads points, lets the selection step pick, folds the picks into a cumulative
 * header, then creates the output or appends to it. That header lives in `out`, next to the picks,
 * and is restarted per input or kept for the whole run depending on the mode. Outputs go to staged
 * names and are committed after their input, or once at the end for a single output. Every early
 * exit passes through one helper that fills in the result.
 */
#include "BlockExtraction.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "CProcessBase.h"
#include "LASIO.h"
#include "StagedOutputs.h"

namespace block_extraction {

using OmbrioIO::PointCloud;
using OmbrioIO::PointHeader;

std::string BaseName(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    // Without a dot, find returns npos and substr keeps the whole name.
    return name.substr(0, name.find('.'));
}

std::string OutputFor(const Settings& settings, const std::vector<std::string>& inputs, size_t index,
                      const std::string& output)
{
    if (settings.mode == OutputMode::Single || inputs.size() <= 1) return output;
    std::string folder = output;
    // "/out" and "/out/" give the same result: input "a.b.las" with suffix "_clip" becomes
    // "/out/a_clip.las".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + BaseName(inputs[index]) + settings.suffix + ".las";
}

namespace {

// Clears counts only. The old bounds stay until Accumulate meets the first point and overwrites
// them.
void ResetCounts(PointHeader& h)
{
    h.pointRecordsCount = 0;
    h.pointRecordsByReturn.fill(0);
}

template <class T>
void Empty(std::vector<T>& v, bool release)
{
    // clear() keeps the capacity for the next block; swapping with a temporary vector gives the
    // memory back.
    if (release)
        std::vector<T>().swap(v);
    else
        v.clear();
}

// Counts `points` into the cumulative header and widens its extent by them.
void Accumulate(PointHeader& h, const std::vector<PointCloud>& points, bool& firstPoint)
{
    for (const PointCloud& p : points) {
        // The first point replaces the bounds copied from an input header, which describe all of
        // that input's points and not just the picked ones.
        if (firstPoint) {
            h.minX = h.maxX = p.x;
            h.minY = h.maxY = p.y;
            h.minZ = h.maxZ = p.z;
            firstPoint = false;
        }
        h.minX = std::min(h.minX, p.x);
        h.maxX = std::max(h.maxX, p.x);
        h.minY = std::min(h.minY, p.y);
        h.maxY = std::max(h.maxY, p.y);
        h.minZ = std::min(h.minZ, p.z);
        h.maxZ = std::max(h.maxZ, p.z);
        ++h.pointRecordsCount;
        // Return 2 is counted in slot 1. Numbers outside 1 to 5 add to the total only, so the
        // slots may sum to less than it.
        if (p.returnNumber >= 1 && p.returnNumber <= 5) ++h.pointRecordsByReturn[p.returnNumber - 1];
    }
}

} // namespace

Result RunBlockExtraction(const Settings& settings, const std::vector<std::string>& inputs, const std::string& output,
                          CProcessBase* progress)
{
    Result r;
    // Returns a copy of `r` as it stands, so files committed earlier and the points counted so far
    // are still reported after a failure or cancel.
    auto stop = [&r](Result::Kind kind, const std::string& message) {
        r.kind = kind;
        r.message = message;
        return r;
    };
    if (!progress->SetPos(0.0) && settings.stopWhenStartRefused) return stop(Result::Cancelled, {});
    if (inputs.empty()) return stop(Result::NothingFound, settings.emptyMessage);

    // Outputs are written under temporary names and moved into place once finished: an output
    // of its own input after that input, a single output at the end. A stop discards the rest.
    StagedOutputs staged;
    auto commit = [&](const std::string& finalPath) {
        if (!staged.Commit()) return false;
        // Two inputs with the same base name lead to the same output path, which is listed once.
        if (std::find(r.files.begin(), r.files.end(), finalPath) == r.files.end()) r.files.push_back(finalPath);
        return true;
    };
    const bool perFile = settings.mode == OutputMode::PerFile;
    OmbrioIO::CLASIO out; // its header is the cumulative header, its points the current block's picks
    if (!out.LoadFile(inputs.front())) return stop(Result::Failed, settings.openFailure);
    // A reference into `out`, so changes made through it are what WriteLas later sees.
    PointHeader& header = out.header;
    ResetCounts(header);
    progress->SetPartCount(static_cast<int>(inputs.size()));

    bool found = false, firstWrite = true, firstPoint = true;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (settings.setMessage) progress->SetMessage("Processing...");
        const std::string finalTarget = OutputFor(settings, inputs, i, output);
        // In single mode each input asks for the same final path; appending across inputs relies
        // on getting the same staged name back.
        const std::string target = staged.File(finalTarget);
        bool wrote = false;
        if (perFile) {
            firstWrite = true;
            firstPoint = true;
            ResetCounts(header);
        }
        OmbrioIO::CLASIO in;
        if (!in.LoadFile(inputs[i])) return stop(Result::Failed, settings.openFailure);
        if (perFile) {
            // Replaces the header inside `out`, so each output starts from its own input's header.
            // The counts just copied describe the input and must be cleared again.
            header = in.header;
            ResetCounts(header);
        }

        // Point ids are ints: a file is read up to the largest of them.
        const int64_t n = std::min<int64_t>(in.header.pointRecordsCount, INT_MAX);
        // 250 points at 3 steps each give 751. A setting below 1 is treated as 1, and the extra
        // step is the StepIt after the last block.
        const int64_t steps = n * std::max<int64_t>(settings.stepsPerPoint, 1) + 1;
        progress->SetStepNum(static_cast<int>(std::min<int64_t>(steps, INT_MAX)));

        std::vector<PointCloud> block;
        std::vector<int> ids;
        // The 64-bit counter matters: near INT_MAX, adding a block size would overflow an int.
        // 250,000 points give starts 0, 100,000 and 200,000.
        for (int64_t start = 0; start < n; start += kBlockSize) {
            if (!in.ReadData(static_cast<int>(start), kBlockSize, block))
                return stop(Result::Failed, settings.readFailure);
            // `out.points` is handed over as `picked`, so a step that appends points directly
            // needs no ids.
            if (!settings.select(block, ids, out.points, progress)) {
                if (settings.selectionFailure.empty()) return stop(Result::Cancelled, {});
                return stop(Result::Failed, settings.selectionFailure);
            }
            out.points.reserve(out.points.size() + ids.size());
            // Ids are positions within this block, not in the file; those outside it are ignored.
            // This copy has to finish before the block is emptied.
            for (int id : ids)
                if (id >= 0 && static_cast<size_t>(id) < block.size()) out.points.push_back(block[id]);
            Empty(block, settings.releaseBuffers);
            Empty(ids, settings.releaseBuffers);
            // Nothing is created for a block without picks, so an input that yields no points
            // writes no output.
            if (out.points.empty()) continue;

            found = true;
            // Must precede the write, so that the header stored with this block already counts it.
            Accumulate(header, out.points, firstPoint);
            bool written;
            if (firstWrite) {
                written = out.WriteLas(target);
                firstWrite = !written;
            } else {
                written = OmbrioIO::AppendLas(target, header, out.points);
            }
            if (!written) return stop(Result::Failed, settings.writeFailure);
            wrote = true;
            r.pointsWritten += out.points.size();
            // Leftover picks would be counted and written again with the next block.
            Empty(out.points, settings.releaseBuffers);
        }
        // Checked before the commit, so a cancel here also discards the output of the input just
        // finished.
        if (!progress->StepIt()) return stop(Result::Cancelled, {});
        if (perFile && wrote && !commit(finalTarget)) return stop(Result::Failed, settings.writeFailure);
        // The next input's progress starts where this one ended.
        progress->SetPartOffset(progress->Position);
    }

    if (found || settings.finishWhenEmpty) progress->SetPos(1.0);
    if (!found) return stop(Result::NothingFound, settings.emptyMessage);
    // Per-file outputs were already committed in the loop; a single output is moved into place
    // only after all inputs succeeded.
    if (!perFile && !commit(output)) return stop(Result::Failed, settings.writeFailure);
    r.kind = Result::Written;
    return r;
}

} // namespace block_extraction
