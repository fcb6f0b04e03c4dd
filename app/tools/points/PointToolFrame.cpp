#include "PointToolFrame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>

#include "LASIO.h"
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

bool PointToolFrame::RefuseForeignWaveforms(const QStringList& inputs)
{
    for (int i = 1; i < inputs.size(); ++i) {
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(tool_frame::Narrow(inputs[i])) || !OmbrioIO::HoldsWaveformData(las.header)) continue;
        Warn(tr("%1 cannot be written into one file with %2: its records point into waveform data of its own, "
                "and the output carries only the waveform data of the first file.")
                 .arg(QDir::toNativeSeparators(inputs[i]), QDir::toNativeSeparators(inputs.first())));
        return false;
    }
    return true;
}
