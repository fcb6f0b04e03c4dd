#include "LasExport.h"

#include <iostream>

#include "CProcessBase.h"

namespace OmbrioIO {

bool LAS2TxT(std::string input, std::string fields, std::string separator, std::string output,
             CProcessBase* progress)
{
    std::cerr << "LAS export is not available yet." << std::endl;
    return false;
}

bool LAS2Shp(std::string input, std::string fields, std::string output, CProcessBase* progress)
{
    std::cerr << "LAS export is not available yet." << std::endl;
    return false;
}

} // namespace OmbrioIO
