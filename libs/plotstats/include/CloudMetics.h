// Elevation and intensity statistics of the points of a plot or of the cells of a box: the
// metric tables of the elevation and intensity tools and the records of the regression.
//
// Over the n values v of a set, sorted ascending:
// - percentile p: at rank h = (n - 1) p / 100, v[floor h] + (h - floor h)(v[floor h + 1] - v[floor h]);
//   the median is the 50th percentile;
// - variance and standard deviation divide by n - 1 (0 for one value); aad = mean |v - mean|;
//   madmedian = median |v - median|; cv = stddev / mean;
// - skewness = m3 / m2^1.5 and kurtosis = m4 / m2^2 with central moments divided by n (not
//   excess kurtosis);
// - sqrt_mean_sq = sqrt(mean v^2), curt_mean_cube = cbrt(mean v^3);
// - canopy relief ratio = (mean - min) / (max - min);
// - AIH (AII for intensities) at level p: the first v[k] whose running sum v[0] + ... + v[k]
//   reaches p / 100 of the total, 0 when the total is not positive; AIH_IQ = AIH 75 - AIH 25;
// - IQ (int_con_iq) = 75th - 25th percentile;
// - density slice i: the share of the values with min(9, floor(10 (v - min) / (max - min))) = i,
//   every value in slice 0 when max = min.
// The fifteen levels are 1, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95 and 99. A zero
// denominator gives 0, and no statistic is ever NaN or infinite.
#pragma once

#include "PointRecords.h"

#include <array>
#include <vector>

class CCloudMetics {
public:
    // Statistics of z left by cal_pecentitle_z, in the column order of the elevation table.
    double elev_aad_z = 0, elev_canpoy_relief_ratio = 0, elev_AIH_1st = 0, elev_AIH_5th = 0,
        elev_AIH_10th = 0, elev_AIH_20th = 0, elev_AIH_25th = 0, elev_AIH_30th = 0,
        elev_AIH_40th = 0, elev_AIH_50th = 0, elev_AIH_60th = 0, elev_AIH_70th = 0,
        elev_AIH_75th = 0, elev_AIH_80th = 0, elev_AIH_90th = 0, elev_AIH_95th = 0,
        elev_AIH_99th = 0, elev_AIH_IQ = 0, elev_curt_mean_cube = 0, elev_cv_z = 0,
        elev_IQ = 0, elev_kurtosis_z = 0, elev_madmedian_z = 0, elev_max_z = 0, elev_min_z = 0,
        elev_mean_z = 0, elev_median_z = 0, elev_percentile_1st = 0, elev_percentile_5th = 0,
        elev_percentile_10th = 0, elev_percentile_20th = 0, elev_percentile_25th = 0,
        elev_percentile_30th = 0, elev_percentile_40th = 0, elev_percentile_50th = 0,
        elev_percentile_60th = 0, elev_percentile_70th = 0, elev_percentile_75th = 0,
        elev_percentile_80th = 0, elev_percentile_90th = 0, elev_percentile_95th = 0,
        elev_percentile_99th = 0, elev_skewness_z = 0, elev_sqrt_mean_sq = 0,
        elev_stddev_z = 0, elev_variance_z = 0;
    // Share of the values in each of ten equal slices of [min, max], lowest first.
    double density_metrics[10] = {};

    // Statistics of the intensities as stored, left by cal_normal_intensity, in the column
    // order of the intensity table.
    double int_aad = 0, int_cv = 0, int_AII_1st = 0, int_AII_5th = 0, int_AII_10th = 0,
        int_AII_20th = 0, int_AII_25th = 0, int_AII_30th = 0, int_AII_40th = 0,
        int_AII_50th = 0, int_AII_60th = 0, int_AII_70th = 0, int_AII_75th = 0,
        int_AII_80th = 0, int_AII_90th = 0, int_AII_95th = 0, int_AII_99th = 0,
        int_kurtosis = 0, int_madmedian = 0, int_max = 0, int_mean = 0, int_median_z = 0,
        int_min = 0, int_skewness = 0, int_variance = 0, int_stddev = 0,
        int_percentile_1st = 0, int_percentile_5th = 0, int_percentile_10th = 0,
        int_percentile_20th = 0, int_percentile_25th = 0, int_percentile_30th = 0,
        int_percentile_40th = 0, int_percentile_50th = 0, int_percentile_60th = 0,
        int_percentile_70th = 0, int_percentile_75th = 0, int_percentile_80th = 0,
        int_percentile_90th = 0, int_percentile_95th = 0, int_percentile_99th = 0,
        int_con_iq = 0;

    // Records of the last regression call, one per cell of its box, cell k = row from the top
    // x columns + column (the division of Canopy_Metrics::canopy_for_regression, so record k
    // and its grids' cell k describe the same points). A cell with fewer than 10 points, or
    // with a value that is not finite, has a record of zeros. Owned by the object, replaced
    // by the next call of the same kind, null until then.
    //
    // Elevation record, 57 doubles (statistics of z of all the cell's points):
    //   0 points in the cell, 1 variance, 2-43 the table columns elev_aad_z to
    //   elev_percentile_99th (aad, relief ratio, AIH 1st-99th at 4-18, AIH_IQ, curt_mean_cube,
    //   cv, IQ, kurtosis, madmedian, max, min, mean, median, percentiles 1st-99th at 29-43),
    //   44 skewness, 45 sqrt_mean_sq, 46 stddev, 47-56 density slices 0-9.
    // Intensity record, 44 doubles:
    //   0 points in the cell, 1 always 0, 2-43 the table columns int_aad to int_con_iq (aad,
    //   cv, AII 1st-99th at 4-18, kurtosis, madmedian, max, mean, median, min, skewness,
    //   variance, stddev, percentiles 1st-99th at 28-42, con_iq at 43).
    double* elevationRecords = nullptr;
    double* intensityRecords = nullptr;
    int recordCells = 0; // cells of the last regression call

    static constexpr int kElevationRecordSize = 57;
    static constexpr int kIntensityRecordSize = 44;
    static constexpr int kElevationPercentileAt = 29; // 15 values
    static constexpr int kElevationDensityAt = 47;    // 10 values
    static constexpr int kIntensityPercentileAt = 28; // 15 values

    CCloudMetics() = default;
    ~CCloudMetics();
    // The object owns its records.
    CCloudMetics(const CCloudMetics&) = delete;
    CCloudMetics& operator=(const CCloudMetics&) = delete;

    // Statistics of z of all the given points. False (statistics all 0) for no point or a z
    // that is not finite.
    bool cal_pecentitle_z(std::vector<OmbrioIO::PointCloud>& pts);
    // Statistics of the intensities of all the given points. False (statistics all 0) for no
    // point.
    bool cal_normal_intensity(std::vector<OmbrioIO::PointCloud>& pts);

    // The 56 values of cal_pecentitle_z (elev_aad_z ... elev_variance_z, then
    // density_metrics[0..9]) and the 42 of cal_normal_intensity, in table column order.
    std::array<double, 56> ElevationColumns() const;
    std::array<double, 42> IntensityColumns() const;

    // One record per cell of the box, as described above. False, with the records null and
    // recordCells 0, for a cell size that is not positive, a box that is not finite or
    // inverted, more than 100 million cells, or too little memory.
    bool elevation_metrics_regression(std::vector<OmbrioIO::PointCloud>& pts, double MinX,
                                      double MaxX, double MinY, double MaxY, double Xsize,
                                      double Ysize);
    bool intensity_mertrics_regression(std::vector<OmbrioIO::PointCloud>& pts, double MinX,
                                       double MaxX, double MinY, double MaxY, double Xsize,
                                       double Ysize);

private:
    std::vector<double> values; // working copy of one set, reused between calls
};
