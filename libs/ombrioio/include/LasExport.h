// Whole-file export of LAS points to delimited text and to a 3-D point shapefile.
#pragma once

#include <string>

class CProcessBase;

namespace OmbrioIO {

// Writes every point of `input` (file order, valid or not) as one row of `output`, with one
// column per letter of `fields`:
//   x y z   scaled coordinates with the decimals of the file's scale factors
//   X Y Z   raw record integers       t  GPS time (8 decimals)   i  intensity
//   a       scan angle rank           r  return number           n  number of returns
//   c       class number              C  class name              u  user data
//   R G B   colour                    M  point position from 0   p  point source ID
//   e       edge-of-flight-line flag  d  scan direction flag
// Other letters give an empty column. The first row holds the column titles in double quotes.
// `separator` is used as given, except that the texts "\t" and "\n" (backslash and letter)
// stand for a tab and a line feed. `progress` may be null.
bool LAS2TxT(std::string input, std::string fields, std::string separator, std::string output,
             CProcessBase* progress);

// Writes every point of `input` as a 3-D point feature of the ESRI shapefile `output` (replaced
// when it exists), with one attribute field per letter of `fields` that names one:
// x "X", y "Y", z "Z", t "GpsTime" (reals); i "Intensity", a "ScanAngle", r "ReturnNum",
// u "UserData", n "return_tot", R "R", G "G", B "B", p "PSourceID", e "FLineEdge",
// d "ScanDirect" (integers); c "asprsclass" (the classification byte as 8 binary digits).
// Real fields are wide enough for map coordinates and GPS times at the file's precision.
// `progress` must not be null. A shapefile is limited to 2 GB, so very large files fail
// part-way (false, the features written so far stay).
bool LAS2Shp(std::string input, std::string fields, std::string output, CProcessBase* progress);

} // namespace OmbrioIO
