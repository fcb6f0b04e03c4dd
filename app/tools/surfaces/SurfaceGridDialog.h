// The DEM and DSM dialogs: LAS files gridded into a GeoTIFF by IDW or kriging, one merged
// raster or one per input. CDEM and CDSM differ only in their form and their settings.
#pragma once

#include "SurfaceToolFrame.h"

class CProcessBase;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class SurfaceGridDialog : public SurfaceToolFrame {
    Q_OBJECT

public:
    double cellSizeX = 0;
    double cellSizeY = 0;
    double power = 0;
    bool idwMode = true;

    // What differs between the tools, beyond the frame's settings; each tool sets its
    // differences from these defaults by name.
    struct Settings : ToolDialog::Settings {
        Settings();
        bool firstReturns = false;           // DSM: first returns of all classes; DEM: class 2
        bool askClassified = false;          // "Has the LAS data been classified?"
        bool folderCheckBeforeMerge = false; // the output folder must exist before the merge check
        bool pickerAddsSuffix = false;       // unmerged single input: the picked name gets the suffix
        bool mergedIdwMessage = false;       // the merged IDW run sets "Processing..." itself
        double mergedIdwNotCreatedTolerance = 1e-6;
        double perInputKrigingCancelTolerance = 1e-6;
    };

    // r: the status; merged: one run over every input; k: 1-based position of the input of a
    // per-input run.
    static Outcome MapStatus(float r, bool merged, bool idw, int k, const Settings& settings);

public slots:
    void on_Type_currentIndexChanged(int index);
    void on_Ok_clicked();

protected:
    // The grid's own widgets; the power field's names differ per form.
    struct GridWidgets {
        QLineEdit* cellX = nullptr;
        QLineEdit* cellY = nullptr;
        QComboBox* type = nullptr;
        QLabel* powerLabel = nullptr;
        QLineEdit* power = nullptr;
        QCheckBox* merge = nullptr;
    };

    // Called by the tool's constructor once its form is built.
    void Attach(const GridWidgets& grid);

    SurfaceGridDialog(QWidget* parent, const Settings& settings);

    bool FolderOutput() const override;
    QString PickedExtension() const override;
    bool CheckToolOutput(const QString& text) override;

private:
    bool CheckFields();
    // Grids `files` into `out` with the dialog's settings.
    float Grid(const QStringList& files, const QString& out, CProcessBase* progress) const;

    Settings settings_;
    GridWidgets g_;
};
