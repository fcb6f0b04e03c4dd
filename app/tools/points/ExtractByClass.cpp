/*
 * Extracts points by classification code. Picking a class in the combo box adds its name to the
 * list and its codes to ClassCodes, and deleting a row takes both away, so the two must change
 * together. CheckFields refuses an empty choice, and Extraction wraps the codes in the selection
 * used for each block.
 */
#include "ExtractByClass.h"

#include <QListWidget>

#include <algorithm>
#include <memory>

#include "PointOps.h"

#include "ui_ExtractByClass.h"

ExtractByClass::ExtractByClass(QWidget* parent)
    : ExtractTool(parent, "Extract by Class", "_ExtractByClass", "Please add LAS file!"), ui(new Ui::ExtractByClass)
{
    // The order is significant: CodesOf derives the codes from a name's position, so a name
    // inserted in the middle would shift those after it.
    ClassNames << "Default(ID=0,1)" << "Ground(ID=2)" << "Low Vegetation(ID=3)" << "Medium Vegetation(ID=4)"
               << "High Vegetation(ID=5)" << "Building(ID=6)" << "Low Point(noise)(ID=7)"
               << "Model Key-point(mass point)(ID=8)" << "Water(ID=9)";
    ui->setupUi(this);
    AttachExtract();
}

ExtractByClass::~ExtractByClass() { delete ui; }

std::vector<unsigned char> ExtractByClass::CodesOf(int item)
{
    if (item == 0) return {0, 1};
    // Row 5, Building, gives code 6.
    return {static_cast<unsigned char>(item + 1)};
}

void ExtractByClass::InitComboBoxes()
{
    if (!ClassNames.isEmpty()) {
        ui->GetReturnNum->addItems(ClassNames);
        ui->GetReturnNum->setCurrentIndex(-1);
    }
    InitComboBox();
}

void ExtractByClass::ClearInputs()
{
    ExtractTool::ClearInputs();
    ui->listWidget_2->clear();
    ClassCodes.clear();
}

void ExtractByClass::on_GetReturnNum_currentIndexChanged(int index)
{
    if (index < 0 || index >= ClassNames.size()) return;
    // One code is enough to detect a repeat: row 0 adds 0 and 1 and is found by 1, and row 4 by 5.
    const unsigned char code = static_cast<unsigned char>(index + 1);
    if (std::find(ClassCodes.begin(), ClassCodes.end(), code) != ClassCodes.end()) return;
    for (unsigned char c : CodesOf(index)) ClassCodes.push_back(c);
    ui->listWidget_2->addItem(ClassNames[index]);
    // Clearing the selection lets the same class be picked again after deletion, as the signal
    // fires on a change of index. The nested call with -1 ends at the range check.
    ui->GetReturnNum->setCurrentIndex(-1);
}

void ExtractByClass::on_DeleteBtn_2_clicked()
{
    const QList<QListWidgetItem*> selected = ui->listWidget_2->selectedItems();
    for (QListWidgetItem* item : selected) {
        const int row = ui->listWidget_2->row(item);
        const int index = ClassNames.indexOf(item->text());
        if (index >= 0)
            for (unsigned char c : CodesOf(index))
                ClassCodes.erase(std::remove(ClassCodes.begin(), ClassCodes.end(), c), ClassCodes.end());
        // takeItem gives up ownership, so the item is deleted here.
        delete ui->listWidget_2->takeItem(row);
    }
}

bool ExtractByClass::CheckFields()
{
    if (!ClassCodes.empty()) return true;
    Warn(tr("Please add Export Class!"));
    return false;
}

block_extraction::Settings ExtractByClass::Extraction()
{
    auto ops = std::make_shared<C_PointOps>();
    // The run gets its own copy of the codes, and the shared pointers keep it and ops alive after
    // this function returns.
    auto codes = std::make_shared<std::vector<unsigned char>>(ClassCodes);
    return WithSelection([ops, codes](std::vector<OmbrioIO::PointCloud>& block, std::vector<int>& ids,
                                      std::vector<OmbrioIO::PointCloud>&, CProcessBase* progress) {
        return ops->GetClassPoint(*codes, block, ids, progress);
    });
}
