#include "PointToolFrame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>

#include "ToolFrame.h"

PointToolFrame::PointToolFrame(QWidget* parent, const Settings& settings) : ToolDialog(parent, settings)
{
    BindLists(&ProjectLasList, &ResultList, &inputList);
}

void PointToolFrame::Attach(const char* icon, std::initializer_list<QLineEdit*> numericFields)
{
    FrameWidgets f = FindFrameWidgets();
    // A form whose `textEdit` is no line edit (a DEM combo box) has its output in `textEdit_2`.
    if (!f.output)
        if (auto* second = findChild<QLineEdit*>(QStringLiteral("textEdit_2"))) {
            f.output = second;
            f.outputButton = findChild<QAbstractButton*>(QStringLiteral("OutputBtn_2"));
        }
    BindWidgets(f);
    ConnectByRole(nullptr);

    setWindowIcon(QIcon(QLatin1String(icon)));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (numericFields.size() > 0) ShareNonNegativeValidator(numericFields);
}

namespace {
bool Positive(double v) { return v > 0; }
} // namespace

bool PointToolFrame::CheckPositive(QLineEdit* field, const QString& name, const QString& defaultText)
{
    return tool_frame::CheckField(this, Title(), field, tr("%1 is empty! Please set!").arg(name),
                                  tr("%1 is invalid!\nIt must be greater than 0.\nRestore to default value.").arg(name),
                                  defaultText, Positive);
}

bool PointToolFrame::CheckGridSize(int64_t cells, int64_t limit, QLineEdit* field, const QString& name,
                                   const QString& defaultText)
{
    if (cells >= 0 && cells <= limit) return true;
    Warn(tr("%1 is invalid!\nIt must be greater than 0.\nRestore to default value.").arg(name));
    field->setText(defaultText);
    return false;
}

void PointToolFrame::HandBack(const QStringList& written)
{
    int found = 0;
    for (const QString& path : written)
        if (QFileInfo(path).isFile()) {
            AddResult(path);
            ++found;
        }
    // A run that wrote no file has nothing to offer: it says why, and the dialog stays open.
    if (found == 0) {
        Warn(tr("no points to write"));
        return;
    }
    OfferResults();
}
