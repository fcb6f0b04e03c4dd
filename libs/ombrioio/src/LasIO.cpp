// CLASIO: header load, point reads and writes.
#include "LASIO.h"

#include "CProcessBase.h"

namespace OmbrioIO {

CLASIO::CLASIO() = default;
CLASIO::CLASIO(const CLASIO& other) = default;
CLASIO& CLASIO::operator=(const CLASIO& other) = default;
CLASIO::~CLASIO() = default;

bool CLASIO::LoadFile(std::string) { return false; }
bool CLASIO::ReadData(CProcessBase*) { return false; }
bool CLASIO::ReadData(int, int, std::vector<PointCloud>&) { return false; }
bool CLASIO::ReadData(int, int, std::vector<XYZ>&) { return false; }
bool CLASIO::ReadData(std::vector<int>&, std::vector<PointCloud>&, CProcessBase*) { return false; }
bool CLASIO::ReadData(std::vector<int>&, std::vector<XYZ>&) { return false; }
bool CLASIO::ReadGridSeek(double, double, double, double, std::vector<int>& ids)
{
    ids.clear();
    return false;
}
bool CLASIO::WriteLas(std::string) { return false; }
bool CLASIO::WriteTxt(std::string, std::string, std::string) { return true; }

bool AppendLas(std::string, PointHeader&, std::vector<PointCloud>&) { return false; }
bool ReadData(std::string, double, double, double, double, std::vector<PointCloud>&) { return false; }
bool ReadData(std::string, double, double, double, double, std::vector<XYZ>&, int) { return false; }
bool ReadData(std::string, double, double, double, std::vector<PointCloud>&) { return false; }
bool CreateLASExtent(std::vector<std::string>&, std::vector<LASExtent>& out)
{
    out.clear();
    return false;
}
bool MultiFileData(std::vector<std::string>&, double, double, double, double, std::vector<PointCloud>&) { return false; }
bool MultiFileData(std::vector<LASExtent>&, double, double, double, double, std::vector<PointCloud>&) { return false; }
bool MultiFileData(std::vector<std::string>&, double, double, double, std::vector<PointCloud>&) { return false; }
bool MultiFileExtent(std::vector<std::string>&, double&, double&, double&, double&) { return false; }

} // namespace OmbrioIO
