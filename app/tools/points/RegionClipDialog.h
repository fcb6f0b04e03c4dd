// What the circle and rectangle clips share: the region editor (typed rows, rows read from a
// text file, deleting rows), the default output names and the run under a progress dialog.
#pragma once

#include <QString>

#include <initializer_list>
#include <vector>

#include "PointToolFrame.h"
#include "RegionClip.h"

class CProcessDlg;
class QListWidget;

class RegionClipDialog : public PointToolFrame {
    Q_OBJECT

public:
    // Values per row of the region list, in row order: `fields` values for each row of
    // `listWidget_2`.
    std::vector<double> RegionList;

    // Reads regions from a text file, one per line, the fields separated by commas; a line
    // with another number of fields stops the reading with "File format error!" and the
    // lines before it stay. A file that cannot be opened adds nothing. False after a warning.
    bool ReadRegionFile(const QString& path);

public slots:
    void on_AddXYRBtn_clicked();
    void on_AddFileBtn_clicked();
    void on_DeleteXYRBtn_clicked();

protected:
    RegionClipDialog(QWidget* parent, const Settings& settings);

    // Called once the form is built, after Attach: the editor's fields in row order (the
    // order their emptiness is tested and their texts are joined) and the region list widget.
    void AttachEditor(std::initializer_list<QLineEdit*> fields, QListWidget* regions);

    // A typed row's values are accepted, or warned about.
    virtual bool AcceptTyped(const std::vector<double>& values) = 0;
    // The region of one row's values.
    virtual ClipRegion RegionOf(const double* values) const = 0;

    // The combo box names the default output after the first input, the add button after
    // the last.
    void UpdateDefaultOutput() override;

    // Loads every input's header; "Open LAS file failed!" for the first that fails, then
    // refuses inputs whose points the output, under the first input's header, cannot hold whole.
    bool LoadInputs();
    // Clips the region list into the output under `progress` (a SetPos(0.0) already made):
    // the warning of a failure, or the hand-back of the written file.
    void RunClip(CProcessDlg* progress, const QString& noPointText);
    // A progress dialog titled after the tool, shown; null when the first SetPos answers false.
    CProcessDlg* OpenProgress();

    std::vector<QLineEdit*> fields_;
    QListWidget* regions_ = nullptr;

private:
    bool namingFromLast_ = false;
};
