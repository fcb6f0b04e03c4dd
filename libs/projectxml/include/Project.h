// The ".sml" project file: a project name, its path and the layer files of each kind.
#pragma once

#include <string>
#include <vector>

// One layer file of a project: its name and its path relative to the project file's folder.
struct ProjectItem {
    std::string name;
    std::string path;
};

// A free-form entry of a project file; kept so that such entries read back as they were.
struct ProjectRecord {
    std::string key;
    std::string value;
};

// Texts are UTF-8 both ways. Reading and writing never throw.
class Project {
public:
    std::string projectName;
    std::string projectPath;
    std::vector<ProjectRecord> records;
    std::vector<ProjectItem> lasFiles;
    std::vector<ProjectItem> rasterFiles;
    std::vector<ProjectItem> otherFiles;
    std::vector<ProjectItem> vectorFiles;
    std::vector<ProjectItem> tableFiles;

    // Writes `project` to the file named by its projectPath, atomically: an existing file is
    // replaced only once the new one is complete. True on success.
    bool createXml(const Project& project);

    // Reads the project file at `path` into `project`. On failure (missing file, malformed
    // or foreign XML) the answer is false and `project` is left as it was.
    bool readXml(Project& project, const char* path);
};
