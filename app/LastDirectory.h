// The folder in which every file dialog of the program opens; start-up sets it to the
// program's folder, and each dialog replaces it with the folder of the file picked.
#pragma once

#include <QString>

extern QString LastDirectory;
