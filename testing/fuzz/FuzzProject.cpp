// The bytes are a ".sml" project file. A file that reads is written again and must read back
// the same.
#include "FuzzCommon.h"

#include "Project.h"

namespace {

// Compares by position, name and path only: the same items in a different order count as
// different.
bool SameItems(const std::vector<ProjectItem>& a, const std::vector<ProjectItem>& b)
{
    // Must come first, since the loop indexes b with a's length.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].path != b[i].path) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::Scratch("in.sml");
    const std::string again = fuzz::Scratch("again.sml");
    fuzz::WriteFile(path, data, size);
    Project read;
    // Input the reader refuses is an ordinary outcome, not a failed check.
    if (!read.readXml(read, path.c_str())) return 0;
    // createXml is handed no separate path, and the read-back opens `again`, so this is set before
    // writing.
    read.projectPath = again;
    if (!read.createXml(read)) return 0;
    Project back;
    FUZZ_CHECK(back.readXml(back, again.c_str()));
    FUZZ_CHECK(back.projectName == read.projectName && back.projectPath == read.projectPath);
    // Equal counts keep the loop's index, bounded by back.records, within read.records too.
    FUZZ_CHECK(back.records.size() == read.records.size());
    for (size_t i = 0; i < back.records.size(); ++i)
        FUZZ_CHECK(back.records[i].key == read.records[i].key && back.records[i].value == read.records[i].value);
    FUZZ_CHECK(SameItems(back.lasFiles, read.lasFiles) && SameItems(back.rasterFiles, read.rasterFiles) &&
               SameItems(back.otherFiles, read.otherFiles) && SameItems(back.vectorFiles, read.vectorFiles) &&
               SameItems(back.tableFiles, read.tableFiles));
    return 0;
}
