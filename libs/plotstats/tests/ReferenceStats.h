// The statistics of a set of values computed the plain way, by column name, to check the
// library's columns and records against.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace plotstats_test {

// Builds the expected statistics of a value set as a map from column name to number. Levels and
// LevelPercents are parallel lists: the name lists and the map keys both take their labels from
// the first, so each name from ElevationNames or IntensityNames finds its entry in the map. Those
// two lists carry the column order, which the map, sorted by key, does not. Reference sorts its
// values once, then Pct, the extremes and the accumulated levels all rely on that order.
inline const std::vector<std::string>& Levels()
{
    static const std::vector<std::string> l = {"1st", "5th", "10th", "20th", "25th",
                                               "30th", "40th", "50th", "60th", "70th",
                                               "75th", "80th", "90th", "95th", "99th"};
    return l;
}
inline const std::vector<double>& LevelPercents()
{
    // Entry i is the percent of label i in Levels(); Reference pairs them by position, so the two
    // lists must change together.
    static const std::vector<double> p = {1, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95, 99};
    return p;
}

// Column names 5-60 of the elevation table and 5-46 of the intensity table.
inline std::vector<std::string> ElevationNames()
{
    std::vector<std::string> n = {"elev_aad_z", "elev_canpoy_relief_ratio"};
    for (const std::string& l : Levels()) n.push_back("elev_AIH_" + l);
    for (const char* s : {"elev_AIH_IQ", "elev_curt_mean_cube", "elev_cv_z", "elev_IQ",
                          "elev_kurtosis_z", "elev_madmedian_z", "elev_max_z", "elev_min_z",
                          "elev_mean_z", "elev_median_z"})
        n.push_back(s);
    for (const std::string& l : Levels()) n.push_back("elev_percentile_" + l);
    for (const char* s : {"elev_skewness_z", "elev_sqrt_mean_sq", "elev_stddev_z", "elev_variance_z"})
        n.push_back(s);
    for (int i = 0; i < 10; ++i) n.push_back("density_metrics[" + std::to_string(i) + "]");
    return n;
}

inline std::vector<std::string> IntensityNames()
{
    // The order is not the elevation order with another prefix: here the minimum follows the
    // median and the variance precedes the standard deviation.
    std::vector<std::string> n = {"int_aad", "int_cv"};
    for (const std::string& l : Levels()) n.push_back("int_AII_" + l);
    for (const char* s : {"int_kurtosis", "int_madmedian", "int_max", "int_mean", "int_median_z",
                          "int_min", "int_skewness", "int_variance", "int_stddev"})
        n.push_back(s);
    for (const std::string& l : Levels()) n.push_back("int_percentile_" + l);
    n.push_back("int_con_iq");
    return n;
}

// Interpolates linearly between neighbouring ranks of an ascending, non-empty list. For {10, 20,
// 30, 40} and p = 25, h is 0.75 and the result 17.5.
inline double Pct(const std::vector<double>& sorted, double p)
{
    const double h = (sorted.size() - 1) * p / 100;
    const size_t lo = size_t(h);
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - lo) * (sorted[lo + 1] - sorted[lo]);
}

// Named statistics of v (not empty, finite): elevation and intensity names both.
inline std::map<std::string, double> Reference(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const double n = double(v.size());
    double sum = 0;
    for (double x : v) sum += x;
    // Equal values skip the division, whose rounding could leave tiny deviations and turn the zero
    // skewness and kurtosis into noise.
    const double mean = v.front() == v.back() ? v.front() : sum / n;
    double m2 = 0, m3 = 0, m4 = 0, aad = 0, sq = 0, cube = 0;
    for (double x : v) {
        m2 += (x - mean) * (x - mean);
        m3 += std::pow(x - mean, 3);
        m4 += std::pow(x - mean, 4);
        aad += std::fabs(x - mean);
        sq += x * x;
        cube += x * x * x;
    }
    // Divides by n - 1, while c2 below divides by n for skewness and kurtosis: {1, 3} gives var 2
    // but c2 1.
    const double var = v.size() > 1 ? m2 / (n - 1) : 0;
    const double sd = std::sqrt(var);
    const double c2 = m2 / n;
    const double median = Pct(v, 50);
    std::vector<double> dev;
    for (double x : v) dev.push_back(std::fabs(x - median));
    // Deviations from the median do not keep the order of v, and Pct needs them ascending.
    std::sort(dev.begin(), dev.end());

    std::map<std::string, double> r;
    // An empty name marks a statistic that one of the tables lacks.
    auto both = [&r](const std::string& elev, const std::string& in, double value) {
        if (!elev.empty()) r[elev] = value;
        if (!in.empty()) r[in] = value;
    };
    both("elev_aad_z", "int_aad", aad / n);
    both("elev_cv_z", "int_cv", mean != 0 ? sd / mean : 0);
    both("elev_canpoy_relief_ratio", "", v.back() > v.front() ? (mean - v.front()) / (v.back() - v.front()) : 0);
    both("elev_kurtosis_z", "int_kurtosis", c2 > 0 ? (m4 / n) / (c2 * c2) : 0);
    both("elev_skewness_z", "int_skewness", c2 > 0 ? (m3 / n) / std::pow(c2, 1.5) : 0);
    both("elev_madmedian_z", "int_madmedian", Pct(dev, 50));
    both("elev_max_z", "int_max", v.back());
    both("elev_min_z", "int_min", v.front());
    both("elev_mean_z", "int_mean", mean);
    both("elev_median_z", "int_median_z", median);
    both("elev_variance_z", "int_variance", var);
    both("elev_stddev_z", "int_stddev", sd);
    both("elev_sqrt_mean_sq", "", std::sqrt(sq / n));
    both("elev_curt_mean_cube", "", std::cbrt(cube / n));
    both("elev_IQ", "int_con_iq", Pct(v, 75) - Pct(v, 25));
    std::map<double, double> accumulated;
    for (size_t l = 0; l < Levels().size(); ++l) {
        const double p = LevelPercents()[l];
        both("elev_percentile_" + Levels()[l], "int_percentile_" + Levels()[l], Pct(v, p));
        double a = 0;
        // Takes the first value at which the running total reaches p percent of the sum: {1, 2, 3,
        // 4} at 50 needs 5, the totals run 1, 3, 6, so a is 3. A sum of zero or less leaves 0.
        if (sum > 0) {
            double running = 0;
            for (double x : v) {
                running += x;
                if (running >= sum * p / 100) {
                    a = x;
                    break;
                }
            }
        }
        accumulated[p] = a;
        both("elev_AIH_" + Levels()[l], "int_AII_" + Levels()[l], a);
    }
    both("elev_AIH_IQ", "", accumulated[75] - accumulated[25]);
    for (int i = 0; i < 10; ++i) {
        int count = 0;
        for (double x : v) {
            // The maximum lands in slice 10 and is folded into 9 below; equal values all fall in
            // slice 0.
            int slice = v.back() > v.front() ? int(std::floor(10 * (x - v.front()) / (v.back() - v.front()))) : 0;
            if (std::min(slice, 9) == i) ++count;
        }
        r["density_metrics[" + std::to_string(i) + "]"] = count / n;
    }
    return r;
}

} // namespace plotstats_test
