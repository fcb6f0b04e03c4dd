/*
 * Maps the chosen item of the return combo to a code, and the code to the value and mode that the
 * point selection takes. The code is stored as the combo changes, so the extraction reads no field
 * when it starts.
 */
#include "ExtractByReturn.h"

#include <memory>

#include "PointOps.h"

#include "ui_ExtractByReturn.h"

ExtractByReturn::ExtractByReturn(QWidget* parent)
    : ExtractTool(parent, "Extract by Return", "_ExtractByReturn", "Please add LAS file!"), ui(new Ui::ExtractByReturn)
{
    ui->setupUi(this);
    AttachExtract();
}

ExtractByReturn::~ExtractByReturn() { delete ui; }

int ExtractByReturn::CodeOf(int index)
{
    // The codes do not follow the combo order: item 1 gives 5, item 2 gives 2. An index outside
    // the list, such as -1 for no item, gives 0.
    static const int codes[] = {1, 5, 2, 3, 4, 6};
    return index >= 0 && index < 6 ? codes[index] : 0;
}

ExtractByReturn::Selection ExtractByReturn::SelectionOf(int code)
{
    if (code == 5) return {5, 1}; // the return number equals the number of returns
    if (code == 6) return {4, 2}; // the return number is above 4
    return {code, 0};
}

void ExtractByReturn::on_GetReturnNum_currentIndexChanged(int index)
{
    // Code 0 is skipped, so losing the current item keeps the last valid choice.
    if (const int code = CodeOf(index)) ReturnCode = code;
}

block_extraction::Settings ExtractByReturn::Extraction()
{
    auto ops = std::make_shared<C_PointOps>();
    const Selection pick = SelectionOf(ReturnCode);
    return WithSelection([ops, pick](std::vector<OmbrioIO::PointCloud>& block, std::vector<int>& ids,
                                     std::vector<OmbrioIO::PointCloud>&, CProcessBase* progress) {
        return ops->GetReturnPoint(pick.value, block, ids, pick.mode, progress);
    });
}
