// Gridding of LAS points into a single-band Float64 GeoTIFF by inverse distance weighting or
// ordinary kriging.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CProcessBase.h"
#include "Kriging.h"
#include "PointRecords.h"

class C_GridSeek;

// A grid node; z is carried along and never read.
struct GridCoVa {
    double x = 0;
    double y = 0;
    double z = 0;
};

// Parameters of one gridding run with the operations as members. Callers set power, cellWidth,
// cellHeight and classValue (and the two flags) before each call.
class C_DataInterpolation {
public:
    double power = 0;                    // exponent p of the weights 1/d^p
    double cellWidth = 0;                // cell size along x, map units
    double cellHeight = 0;               // cell size along y; the raster's pixel height is -cellHeight
    std::vector<OmbrioIO::XYZ> records;  // not used by the operations
    OmbrioIO::PointCloud point;          // not used by the operations
    double* grid = nullptr;              // working grid of the single-file operations
    uint8_t classValue = 0;              // class kept by the class filter (2: ground)
    bool filterByClass;                  // keep only points of classValue
    bool firstReturnsOnly;               // first-return mode: a cell takes its highest first return
    unsigned threadsUsed = 0;            // threads the last multi-file run computed its cells on

    C_DataInterpolation()
    {
        records.clear();
        filterByClass = false;
        firstReturnsOnly = false;
    }
    C_DataInterpolation(const C_DataInterpolation& other) = default;
    C_DataInterpolation& operator=(const C_DataInterpolation& other) = default;
    ~C_DataInterpolation() { std::vector<OmbrioIO::XYZ>().swap(records); } // never releases grid

    // Status codes of the multi-file operations.
    static constexpr float kNoInput = 0.0f;      // the file list is empty
    static constexpr float kNotCreated = 0.1f;   // the raster could not be made (or written)
    static constexpr float kCancelled = 0.3f;    // cancelled; blocks written so far stay on disk
    static constexpr float kDone = 0.9f;
    // A whole number k >= 1: the k-th file of the list could not be loaded.

    // Cells that no sample reaches; the band declares it as its no-data value.
    static constexpr double kNoData = -9999.0;

    // Grids every listed LAS file into the GeoTIFF `out` by inverse distance weighting; points
    // farther than `radius` from a cell centre get no weight.
    float IDW(std::vector<std::string> files, std::string out, double radius, CProcessBase* progress);
    // Whole-file variant without blocks, filters on the weights only; true when written.
    bool IDW(std::string las, std::string out, double radius);

    // Grids every listed LAS file by ordinary kriging; the double and the float are not read.
    float KrigingInterpolation(std::vector<std::string> files, std::string out, double, float,
                               CProcessBase* progress);
    // Whole-file variant: each cell from its k nearest points; true when written.
    bool KrigingInterpolation(std::string las, std::string out, float resolution, int k);

private:
    enum class CellRule { InverseDistance, Kriging };

    float GridFiles(const std::vector<std::string>& files, const std::string& out, double radius,
                    CellRule rule, CProcessBase* progress);
    double IdwCell(C_GridSeek& index, bool& octreeReady, std::vector<OmbrioIO::PointCloud>& points,
                   double x, double y, double radius);
    double KrigingCell(C_GridSeek& index, bool& octreeReady, std::vector<OmbrioIO::PointCloud>& points,
                       double x, double y);
    bool Passes(const OmbrioIO::PointCloud& p) const;
    // The inverse-distance estimate of BlockIDW; false when no listed point gets a weight.
    bool Weigh(const std::vector<int>& ids, const std::vector<OmbrioIO::PointCloud>& points, GridCoVa node,
               double radius, double& value) const;

    double BlockIDW(std::vector<int>& ids, std::vector<OmbrioIO::PointCloud>& points, GridCoVa node,
                    double radius, double);
    double Distance(OmbrioIO::PointCloud point, GridCoVa node, double);
};
