// Individual trees from height-normalised LAS files: region growing from the highest point down
// over 500 m tiles, crowns measured by convex hulls, one table row per tree.
#pragma once

#include <string>
#include <vector>

class CProcessBase;

// Segments the non-ground points of all files together and writes the tree table to csvPath
// (created or truncated): "TreeLocationX,TreeLocationY,TreeHeight,CrownDiameter,CrownArea,
// CrownVolume", three decimals. Each tile reads its points with `buffer` around it, so trees
// across a tile edge are measured whole; a tree is written by the tile that owns its top.
// False when the extents cannot be read or are empty, the table cannot be created, a read
// fails, the threshold is below 1, the run is cancelled or no tree is found. `progress` may be
// null.
bool ArborSplit(std::vector<std::string>& lasFiles, std::string csvPath, double distanceThreshold,
                double buffer, CProcessBase* progress);
