#include "Boundary.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "CProcessDlg.h"
#include "LASIO.h"
#include "LasWkt.h"
#include "PointOps.h"
#include "ShpIO.h"
#include "ToolFrame.h"

#include "ui_Boundary.h"

using tool_frame::BaseName;

namespace {
ToolDialog::Settings BoundarySettings()
{
    ToolDialog::Settings s;
    s.title = "LasBoundary";
    s.suffix = "_LasBoundary.shp";
    s.extension = ".shp";
    s.outputFilter = "ESRI Shp File(*.shp)";
    s.clashAdvice = "Their boundaries would replace each other. Please rename one of them.";
    return s;
}

// Records read per id list, so the list stays small for large files.
constexpr int64_t kSampleRun = 1 << 20;

// A polygon feature of the traced vertices, in the coordinate system of the input.
bool WriteOutline(const std::vector<OmbrioIO::XYZ>& ring, const std::string& wkt, const std::string& path)
{
    OmbrioIO::CShpIO shp;
    shp.geometryKind = OmbrioIO::ShpPolygon;
    shp.featureCount = 1;
    const size_t n = ring.size();
    shp.vertexCounts = new unsigned int[1]{static_cast<unsigned int>(n)};
    shp.vertexX = new double*[1]{new double[n]};
    shp.vertexY = new double*[1]{new double[n]};
    shp.vertexZ = new double*[1]{new double[n]};
    for (size_t k = 0; k < n; ++k) {
        shp.vertexX[0][k] = ring[k].x;
        shp.vertexY[0][k] = ring[k].y;
        shp.vertexZ[0][k] = ring[k].z;
    }
    if (!wkt.empty()) {
        shp.wkt = new char[wkt.size() + 1];
        std::memcpy(shp.wkt, wkt.c_str(), wkt.size() + 1);
    }
    return shp.WriterFile(path);
}
} // namespace

Boundary::Boundary(QWidget* parent) : PointToolFrame(parent, BoundarySettings()), ui(new Ui::Boundary)
{
    ui->setupUi(this);
    Attach(":/res/PointOps.png");
    // The add button names the output folder after the first file of its pick; the output
    // button needs an input to know whether it picks a file or a folder.
    disconnect(ui->AddBtn, nullptr, this, nullptr);
    connect(ui->AddBtn, &QAbstractButton::clicked, this, [this] {
        pickStart_ = Inputs().size();
        AddInputFiles();
        pickStart_ = -1;
    });
    disconnect(ui->OutputBtn, nullptr, this, nullptr);
    connect(ui->OutputBtn, &QAbstractButton::clicked, this, [this] {
        if (Inputs().isEmpty())
            Warn(tr("Please add Las file!"));
        else
            PickOutput();
    });
}

Boundary::~Boundary() { delete ui; }

bool Boundary::ReadSample(OmbrioIO::CLASIO& las, int stride, std::vector<OmbrioIO::XYZ>& points)
{
    // Point ids are ints: a file is sampled up to the largest of them.
    const int64_t n = std::min<int64_t>(las.header.pointRecordsCount, INT_MAX);
    points.clear();
    if (stride < 1) return false;
    points.reserve(static_cast<size_t>((n + stride - 1) / stride));
    std::vector<int> ids;
    // The ids run on over every multiple of the stride; each list covers the next run of records.
    for (int64_t id = 0; id < n;) {
        ids.clear();
        const int64_t end = std::min(n, id + kSampleRun);
        for (; id < end; id += stride) ids.push_back(static_cast<int>(id));
        if (!las.ReadData(ids, points)) return false;
    }
    return true;
}

int Boundary::Stride(uint64_t pointCount)
{
    const int s = static_cast<int>(std::ceil(double(pointCount) / 100000.0));
    return s > 10 ? 20 : std::max(s, 1);
}

QString Boundary::FailureText(const QStringList& failedInputs)
{
    QString text;
    for (const QString& in : failedInputs) text += "\n" + BaseName(in) + ".las" + tr(" failed!");
    return text + "\n" + tr("Data is too discrete") + "\n" + tr("or exist side by side points!");
}

bool Boundary::FolderOutput() const { return Inputs().size() >= 2; }

void Boundary::UpdateDefaultOutput()
{
    const QStringList inputs = Inputs();
    if (inputs.isEmpty()) {
        ui->textEdit->clear();
    } else if (inputs.size() == 1) {
        ui->textEdit->setText(tool_frame::DefaultOutput(inputs.first(), FrameSettings().suffix));
    } else {
        const QString& named = pickStart_ >= 0 && pickStart_ < inputs.size() ? inputs[pickStart_] : inputs.last();
        ui->textEdit->setText(tool_frame::FolderPrefix(QFileInfo(named).absolutePath()));
    }
}

void Boundary::on_OK_clicked()
{
    if (!StartRun()) return;
    if (!CheckOutput() || !ConfirmReplace()) return;
    const QStringList inputs = Inputs();
    const QStringList outputs = PlannedOutputs();

    auto* progress = new CProcessDlg(this);
    progress->setWindowTitle(Title());
    progress->SetPartCount(inputs.size());
    progress->show();
    progress->SetPos(0.0);

    C_PointOps ops;
    QStringList written, failed;
    for (int i = 0; i < inputs.size(); ++i) {
        OutputPath = outputs[i];
        OmbrioIO::CLASIO las;
        if (!las.LoadFile(tool_frame::Narrow(inputs[i]))) {
            Warn(tr("Open LAS file failed!"));
            progress->close();
            return;
        }
        const int stride = Stride(las.header.pointRecordsCount);
        std::vector<OmbrioIO::XYZ> sample;
        if (!ReadSample(las, stride, sample)) {
            Warn(tr("Read LAS file failed!"));
            progress->close();
            return;
        }
        std::vector<OmbrioIO::XYZ> ring;
        int traced = 0;
        if (sample.size() >= 3) {
            traced = ops.GetPointsPolygon(sample, ring, MaxEdge(stride), progress);
            if (traced == 4) {
                progress->close();
                return;
            }
        } else {
            // Too few points to trace: the input's share of the bar passes at once.
            progress->SetStepNum(1);
            if (!progress->StepIt()) {
                progress->close();
                return;
            }
        }
        progress->SetPartOffset(progress->Position);
        if (traced != 1 || ring.empty()) {
            failed << inputs[i];
            continue;
        }
        // The shapefile's parts are written under a temporary name and replace the previous
        // set together once all are whole.
        const QString staged = StageOutput(OutputPath);
        if (!WriteOutline(ring, OmbrioIO::LasWkt(las.header), tool_frame::Narrow(staged))) {
            DiscardStaged();
            Warn(tr("Create ") + OutputPath + tr(" Failed!"));
            progress->close();
            return;
        }
        if (!CommitStaged()) {
            progress->close();
            return;
        }
        written << OutputPath;
    }

    if (!failed.isEmpty()) {
        progress->SetPos(1.0);
        Warn(FailureText(failed));
        progress->close();
        if (written.isEmpty()) return;
    } else {
        progress->SetPos(1.0);
        progress->close();
    }
    HandBack(written);
}
