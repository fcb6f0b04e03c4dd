// Outputs written under temporary names beside their final ones and moved into place only when
// the whole run has finished, so that a cancelled or failed run leaves what was there before.
// Side files that a writer adds next to a temporary output (a shapefile's .shx/.dbf/.prj, an
// index, GDAL's .aux.xml) move with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

class StagedOutputs {
public:
    StagedOutputs() = default;
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;
    // Whatever was not committed is removed.
    ~StagedOutputs() { Discard(); }

    // The temporary path that stands for `finalPath`: a name free in the same folder, chosen
    // on the first call and kept for later ones.
    std::string File(const std::string& finalPath);
    // A temporary folder inside `finalFolder` whose files all move into `finalFolder`.
    std::string Folder(const std::string& finalFolder);

    // The final path of a temporary one (itself when it is none of ours).
    std::string FinalOf(const std::string& path) const;

    // Moves every staged output into place, replacing what was there. False when a move
    // failed; `failed` then names the final path that could not be written.
    bool Commit(std::string* failed = nullptr);
    // Removes every staged output and its side files.
    void Discard();

    bool Empty() const { return files_.empty() && folders_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> files_;   // final, temporary
    std::vector<std::pair<std::string, std::string>> folders_; // final, temporary
};
