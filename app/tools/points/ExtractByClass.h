// Extract by class: the points of the chosen classes of each input into a new LAS file.
#pragma once

#include <QStringList>

#include <vector>

#include "ExtractTool.h"

namespace Ui {
class ExtractByClass;
}

class ExtractByClass : public ExtractTool {
    Q_OBJECT

public:
    QStringList ClassNames;               // the class items, in combo order
    std::vector<unsigned char> ClassCodes; // codes of the chosen items, in the order chosen, no repeats

    explicit ExtractByClass(QWidget* parent = nullptr);
    ~ExtractByClass() override;

    // The class items into the class combo, the project's files into the input combo; neither
    // is left with a current item.
    void InitComboBoxes();
    // Empties the inputs, the chosen classes and the output field.
    void ClearInputs();

    // The codes an item of the class combo stands for.
    static std::vector<unsigned char> CodesOf(int item);

public slots:
    void on_GetReturnNum_currentIndexChanged(int index);
    void on_DeleteBtn_2_clicked();

protected:
    bool CheckFields() override;
    QString MissingFolderText() const override { return QStringLiteral("Please reset output file!"); }
    block_extraction::Settings Extraction() override;
    bool AcceptWhenNothingFound() const override { return false; }

private:
    Ui::ExtractByClass* ui;
};
