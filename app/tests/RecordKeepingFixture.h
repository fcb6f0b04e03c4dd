// What the tests of tools that must keep their input records share: a project of generated LAS
// files written byte for byte, the class and z bits a tool may change, the four extracts run
// from their menus, and flat ground under the generated square.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "ProjectFixture.h"
#include "RasterFixture.h"
#include "ToolDialogDriver.h"
#include "ui_MainWindow.h"

namespace ombrio_test {

inline const QString kAddResults = "Do you want to add results into the project?";

// The class bits of a record of the format.
inline std::string ClassMask(int format)
{
    std::string m(17, '\0');
    if (format <= 5)
        m[15] = 0x1F;
    else
        m[16] = static_cast<char>(0xFF);
    return m;
}

// The bits of z.
inline std::string ZMask()
{
    std::string m(12, '\0');
    m[8] = m[9] = m[10] = m[11] = static_cast<char>(0xFF);
    return m;
}

class RecordKeepingFixture : public ProjectFixture {
protected:
    // Writes the bytes at `name` under the temporary folder and adds the file to the project.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string p = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        window.AddFiles({Q(p)});
        return p;
    }
    int IndexOf(const std::string& p) const { return window.LasList.indexOf(Q(p)); }

    // A DEM of flat ground at 90 m under the generated 20 m square (2 m cells), added to the
    // project.
    void AddFlatDem(const std::string& path)
    {
        raster_fixture::Grid g;
        g.width = g.height = 12;
        const double gt[6] = {499998, 2, 0, 4000022, 0, -2};
        std::copy(gt, gt + 6, g.gt);
        ASSERT_TRUE(raster_fixture::Write(path, g, [](int, int, int) { return 90.0; }));
        window.AddFiles({Q(path)});
    }

    // The four extracts with fields that pick part of a generated file; each writes
    // <base><suffix>.las per input into its output folder.
    struct Extract {
        QAction* action;
        const char* suffix;
        std::function<void(ToolDialogDriver&)> fields;
    };
    std::vector<Extract> Extracts() const
    {
        const Ui::MainWindow& ui = *window.ui;
        return {
            {ui.actionExtract_by_elevation, "_ExtractByElevation",
             [](ToolDialogDriver& d) { d.Set("Min", "0").Set("Max", "1000"); }},
            {ui.actionExtract_by_Intensity, "_ExtractByIntensity",
             [](ToolDialogDriver& d) { d.Set("Min", "1").Set("Max", "65535"); }},
            {ui.actionExtract_by_return, "_ExtractByReturn", [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 0); }},
            {ui.actionExtract_by_Class, "_ExtractByClass",
             [](ToolDialogDriver& d) { d.Pick("GetReturnNum", 0).Pick("GetReturnNum", 1).Pick("GetReturnNum", 2); }},
        };
    }
    // Runs an extract over `inputs` (paths in the project) into `folder`.
    void RunExtract(const Extract& e, const std::vector<std::string>& inputs, const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        ToolDialogDriver d;
        for (const std::string& input : inputs) d.Pick("comboBox", IndexOf(input));
        e.fields(d);
        d.Set("textEdit", Q(folder)).Answer(QMessageBox::No).RunFromMenu(e.action);
        EXPECT_EQ(d.Messages(), QStringList{kAddResults});
    }
};

} // namespace ombrio_test
