// The cell metrics table: one LAS file gridded into a CSV of elevation or intensity metrics,
// one row per cell that holds enough points. No widgets; the metric table dialogs call it
// once per input.
#pragma once

#include <functional>
#include <string>

#include "PointRecords.h"

class CProcessBase;

enum class MetricsKind { Elevation, Intensity };

enum class MetricsRunResult { Done, LoadFailed, Declined, TooLarge, CreateFailed, ReadFailed, WriteFailed, NoRows, Cancelled };

// Appends "," and v in fixed notation with six decimals, exactly as "%.6f" writes it.
void AppendFixed6(std::string& line, double v);

// The table's header line (without its line end).
std::string MetricsHeader(MetricsKind kind);

// Writes the table of one input. `confirm` sees the header before anything is created and can
// decline the input; `heightBreak` applies to elevations only; `progress` may be null. A
// cancelled table keeps its header and finished rows; a table without rows is removed.
MetricsRunResult CellMetricsTable(const std::string& lasPath, const std::string& csvPath, double cellSizeX,
                                  double cellSizeY, double heightBreak, MetricsKind kind, CProcessBase* progress,
                                  const std::function<bool(const OmbrioIO::PointHeader&)>& confirm);
