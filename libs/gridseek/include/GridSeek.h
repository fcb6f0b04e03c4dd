// Spatial index over a vector of points: a regular 2-D grid of point ids and an octree over a
// 32-bit float copy of the points. Ids are indices into the caller's vector, which the caller
// keeps unchanged while it queries.
#pragma once

#include "PointRecords.h"

#include <pcl/octree/octree_search.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <array>
#include <vector>

class C_GridSeek {
public:
    // Ids found by the last GetGridPoints, GetEightNeighbour, OctreeNKSearch or
    // OctreeCubicSearch by point.
    std::vector<int> resultIds;
    // Set by the caller before SetGridIndex.
    double cellSizeX;
    double cellSizeY;
    double minX;
    double minY;
    double maxX;
    double maxY;
    // Owned; null until SetOctreeIndex.
    pcl::octree::OctreePointCloudSearch<pcl::PointXYZ>* octree;
    // Point ids per cell; cell number = column * rowCount + row.
    std::vector<std::vector<int>> cells;
    std::vector<OmbrioIO::PointCloud> cellCentres; // filled by SetGridIndex over PointCloud
    std::vector<OmbrioIO::XYZ> cellCentresXYZ;     // filled by SetGridIndex over XYZ
    int colCount;
    int rowCount;
    // The octree's points as floats, relative to CloudOrigin() so that map coordinates keep
    // millimetre precision.
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud;

    C_GridSeek()
        : cellSizeX(0), cellSizeY(0), minX(0), minY(0), maxX(0), maxY(0), octree(nullptr),
          colCount(0), rowCount(0), cloud(new pcl::PointCloud<pcl::PointXYZ>)
    {
    }
    ~C_GridSeek()
    {
        PCLPointsClear();
        resultIds.clear();
        cells.clear();
        cellCentres.clear();
        cellCentresXYZ.clear();
    }
    // The index owns its octree.
    C_GridSeek(const C_GridSeek&) = delete;
    C_GridSeek& operator=(const C_GridSeek&) = delete;

    // Grid over the points in the box [minX, maxX] x [minY, maxY]. False when a cell size is
    // not positive, the box is not finite or inverted, or the grid would exceed 100 million
    // cells. Points beyond the box are kept in the nearest edge cell.
    bool SetGridIndex(std::vector<OmbrioIO::PointCloud>& points);
    bool SetGridIndex(std::vector<OmbrioIO::XYZ>& points);
    // resultIds = the ids of the cell holding (x, y); empty outside the grid.
    bool GetGridPoints(double x, double y);
    // resultIds = the ids of the cell holding (x, y) and of its existing neighbours; with
    // filter, only those strictly within radius in 2-D. points is the vector the grid was
    // built over.
    bool GetEightNeighbour(bool filter, std::vector<OmbrioIO::PointCloud>& points, double x,
                           double y, double radius);
    bool GetEightNeighbour(bool filter, std::vector<OmbrioIO::XYZ>& points, double x, double y,
                           double radius);
    // Cell number of the point's x and y, as SetGridIndex files it; -1 without a grid.
    int GetPointAddress(OmbrioIO::PointCloud* point);

    // Copies the points into cloud (floats relative to a fresh local origin).
    bool Transform(std::vector<OmbrioIO::PointCloud>& points);
    bool Transform(std::vector<OmbrioIO::XYZ>& points);
    // (Re)builds the octree over cloud; resolution is the smallest voxel edge in map units.
    // Where its leaves would hold many points the edge is halved, which speeds the searches
    // and leaves their results unchanged. False for a resolution that is not positive or too
    // fine for the cloud's extent, or without a cloud.
    bool SetOctreeIndex(double resolution);
    // The k nearest points, nearest first, into resultIds.
    bool OctreeNKSearch(OmbrioIO::PointCloud point, int k);
    // The points strictly inside the box point +- half into resultIds.
    bool OctreeCubicSearch(OmbrioIO::PointCloud point, double half[3]);
    // The same box around cloud point index into ids; resultIds is untouched.
    bool OctreeCubicSearch(int index, double half[3], std::vector<int>& ids);
    // Radius search around cloud point index.
    bool OctreeSearch(int index, double radius, std::vector<int>& ids,
                      std::vector<float>& squaredDistances);
    // Releases the cloud and the octree.
    bool PCLPointsClear();

    // Map coordinates of the origin that cloud's points are relative to.
    std::array<double, 3> CloudOrigin() const { return cloudOrigin; }

private:
    std::array<double, 3> cloudOrigin{{0, 0, 0}};
    std::array<double, 3> octreeOrigin{{0, 0, 0}}; // origin of the cloud the octree was built on
};
