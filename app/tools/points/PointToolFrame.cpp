/*
 * Holds the set-up, checks and closing step that the point tools share. Attach binds the form's
 * widgets, the check methods warn and return false so that the caller can stop before its work,
 * and HandBack offers the files at the end. The refusal checks load the LAS files themselves and
 * compare what the inputs hold with what a new file could keep.
 */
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
            // The button is replaced together with the field, so that the browse button bound is
            // the one beside the output. This has to be settled before BindWidgets gets the set.
            f.output = second;
            f.outputButton = findChild<QAbstractButton*>(QStringLiteral("OutputBtn_2"));
        }
    BindWidgets(f);
    ConnectByRole(nullptr);

    setWindowIcon(QIcon(QLatin1String(icon)));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The layout then holds the dialog at its size hint, and the user cannot resize it.
    if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (numericFields.size() > 0) ShareNonNegativeValidator(numericFields);
}

namespace {
// Zero and NaN both fail, since v > 0 is false for them.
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
    // The limit itself is accepted: with kMaxTiles, 1000000 cells pass and 1000001 do not. A
    // negative count is refused as well.
    if (cells >= 0 && cells <= limit) return true;
    Warn(tr("%1 is invalid!\nIt must be greater than 0.\nRestore to default value.").arg(name));
    field->setText(defaultText);
    return false;
}

void PointToolFrame::HandBack(const QStringList& written)
{
    int found = 0;
    // Goes by what is on disk and not by the length of the list, so a list of paths that do not
    // exist ends in the warning below.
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

// The tests run in a fixed order and the first that applies gives the message, so an input with
// several problems reports just one.
QString PointToolFrame::CarryRefusal(const QString& first, const QString& input, const QString& done)
{
    OmbrioIO::CLASIO head, las;
    // An empty result therefore does not prove that the input can be read; the caller's run still
    // has to handle that failure.
    if (!head.LoadFile(tool_frame::Narrow(first)) || !las.LoadFile(tool_frame::Narrow(input))) return {};
    const OmbrioIO::PointHeader& f = head.header;
    const OmbrioIO::PointHeader& h = las.header;
    const QString name = QDir::toNativeSeparators(input);
    // The output carries the first file's waveform data only.
    if (OmbrioIO::HoldsWaveformData(h))
        return tr("%1 cannot be written into one file with %2: its records point into waveform data of its own, "
                  "and the output carries only the waveform data of the first file.")
            .arg(name, QDir::toNativeSeparators(first));
    // One call yields three findings, used in turn below: what the format cannot hold, then
    // offGrid, then outOfRange.
    const OmbrioIO::CarryLoss loss = OmbrioIO::WhatWriteWouldLose(f, tool_frame::Narrow(input));
    if (!loss.what.empty())
        return tr("%1 cannot be %2: it has %3, which point format %4 of the first file cannot hold.")
            .arg(name, done, QString::fromStdString(loss.what))
            .arg(f.dataFormatId);
    // The margin of one part in 1e9 keeps rounding noise from counting as a finer scale. Against a
    // first scale of 0.01, 0.001 is finer, while 0.01 and 0.1 are not; a coarser scale is left to
    // the grid test. A scale of zero or below never counts as finer.
    const auto finer = [](double s, double first) { return s > 0 && s < first * (1 - 1e-9); };
    if (finer(h.scaleX, f.scaleX) || finer(h.scaleY, f.scaleY) || finer(h.scaleZ, f.scaleZ))
        return tr("%1 cannot be %2: its scale (%3, %4, %5) is finer than the first file's (%6, %7, %8).")
            .arg(name, done)
            .arg(h.scaleX)
            .arg(h.scaleY)
            .arg(h.scaleZ)
            .arg(f.scaleX)
            .arg(f.scaleY)
            .arg(f.scaleZ);
    if (loss.offGrid)
        return tr("%1 cannot be %2: its coordinates lie off the grid of the first file's scale and offset, and "
                  "would move.")
            .arg(name, done);
    // LAS stores each coordinate as a 32-bit signed integer times the scale plus the offset, so a
    // scale of 0.01 reaches about 21,474,836 units either side of the offset.
    if (loss.outOfRange)
        return tr("%1 cannot be %2: its coordinates lie too far from the first file's offset to be stored at the "
                  "first file's scale.")
            .arg(name, done);
    return {};
}

bool PointToolFrame::RefuseLossyInputs(const QString& done)
{
    const QStringList inputs = Inputs();
    // Starts at 1 because the first file sets the format, scale and offset the others are held
    // against; with one input or none there is nothing to refuse.
    for (int i = 1; i < inputs.size(); ++i) {
        const QString refusal = CarryRefusal(inputs.first(), inputs[i], done);
        if (!refusal.isEmpty()) {
            Warn(refusal);
            return false;
        }
    }
    return true;
}

bool PointToolFrame::RefuseExternalWaveforms(const QStringList& inputs)
{
    for (const QString& in : inputs) {
        OmbrioIO::CLASIO las;
        // An unreadable file is passed over here, so true does not mean that every input could be
        // opened.
        if (!las.LoadFile(tool_frame::Narrow(in)) || !OmbrioIO::PointsIntoExternalWaveforms(las.header)) continue;
        const QFileInfo file(in);
        // completeBaseName drops only the last suffix, so "a.b.las" is matched with "a.b.wdp" in
        // the same folder.
        const QString wdp = file.dir().filePath(file.completeBaseName() + ".wdp");
        Warn(tr("%1 cannot be written into a new file: its records point into waveform data in %2, which the "
                "output would not find.")
                 .arg(QDir::toNativeSeparators(in), QDir::toNativeSeparators(wdp)));
        return false;
    }
    return true;
}
